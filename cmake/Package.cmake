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
# Qt finds its window-system plugins at run time, and the window's Chinese
# captions need a font that has them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "workbench for skin-colour classification and head detection")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvane is a desktop tool for experimenting with skin-colour
classification and elliptical head detection, on still pictures and on live
camera frames: one window, every command a button, every result a picture or
a number. It marks skin-coloured pixels in HSV or in the CrCb plane,
thresholds to black and white, draws edge maps and finds the best-fitting
ellipse of a head; a lab tunes each rule's bounds and scores them against
ground-truth masks.
.
The quorvane-cli command runs the same commands without a window, on single
pictures or on whole data sets across every core and many machines.")
include(CPack)
