# The Debian package (scripts/package): cpack -G DEB over what `cmake --install`
# installs, under /usr. Its dependencies are those of the built programs
# (dpkg-shlibdeps) and the packages they need without linking them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${QUORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVANE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its window-system plugins at run time, the window's Chinese
# captions need a font that has them, and the camera opens libv4l2 when it is
# first connected (src/capture/v4l2/V4l2Driver.cpp).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei, libv4l-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Each package's description: its summary line, then the text. (No
# CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before every
# package's own.)
set(CPACK_DEBIAN_QUORVANE_DESCRIPTION
    "workbench for skin-colour classification and head detection
Quorvane is a desktop tool for experimenting with skin-colour
classification and elliptical head detection, on still pictures and on live
camera frames: one window, every command a button, every result a picture or
a number. It marks skin-coloured pixels in HSV or in the CrCb plane,
thresholds to black and white, draws edge maps and finds the best-fitting
ellipse of a head; a lab tunes each rule's bounds and scores them against
ground-truth masks.
.
The quorvane-cli command runs the same commands without a window, on single
pictures or on whole data sets across every core and many machines.")

# Two packages, one per install component: the programs (quorvane) and, when
# it is built, the Python module (python3-quorvane), which needs neither the
# programs nor a display.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_QUORVANE_PACKAGE_NAME quorvane)
if(TARGET _quorvane)
    set(CPACK_COMPONENTS_ALL quorvane python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-quorvane)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    # The interpreter the module is built for (its extension names 3.11),
    # NumPy for its arrays. Dask and pandas serve quorvane.dask only and pull in
    # hundreds of packages (a compiler, LLVM, numba, scipy), so they are
    # suggested, not recommended: a plain install stays small, and
    # quorvane.dask names the packages when they are missing.
    execute_process(COMMAND ${QUORVANE_PYTHON} -c
                            "import sys; print('%d.%d' % sys.version_info[:2])"
                    OUTPUT_VARIABLE pythonVersion OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "." ";" pythonParts ${pythonVersion})
    list(GET pythonParts 1 pythonMinor)
    math(EXPR pythonNext "${pythonMinor} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${pythonVersion}), python3 (<< 3.${pythonNext}), python3-numpy")
    # The `network` score runs the programs' package's network library and
    # model (lib/quorvane, share/quorvane/models), and a batch of videos
    # (track) its video library (lib/quorvane/plugins): so that package is
    # recommended, which a plain install brings; without it those are refused
    # naming the missing file, and every other call works.
    set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "quorvane (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-distributed, python3-pandas")
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION
        "skin-colour rules and head detection of Quorvane for Python
The quorvane module gives Python and NumPy the exact rules of Quorvane (skin
in HSV and in the CrCb plane, the threshold, the edge map), their scores
against ground-truth masks, the elliptical head search and its tracker, and
the program's readers of bitmaps, icons and metafiles, with the results of
quorvane-cli pixel for pixel.
.
quorvane.dask runs quorvane-cli's batches on a Dask cluster.")
else()
    set(CPACK_COMPONENTS_ALL quorvane)
endif()
include(CPack)
