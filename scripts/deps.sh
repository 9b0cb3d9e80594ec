# Sourced by the scripts beside it: installs the Debian packages this project
# needs, but only those that are missing, so a second run costs nothing.
# Run by itself (bash scripts/deps.sh), it prints the build's and the tests'
# packages on one line, for installing them by hand.

# Building, the window and the tests.
QUORVANE_PACKAGES=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-qpa-plugins libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libv4l-dev
    libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
    # The trained-network head score (src/detectors) runs on OpenCV's DNN module.
    libopencv-dnn-dev
    # Memory checks of the video code, whose libraries AddressSanitizer does not see.
    valgrind
    fonts-wqy-microhei
    # The translations: lupdate and lrelease, and Qt's own texts in Chinese.
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    xvfb xauth
    desktop-file-utils appstream
    # The Python module, its tests and quorvane.dask.
    pybind11-dev python3-dev python3-numpy python3-pytest
    python3-distributed python3-pandas
)

# The Python benchmark's peer (scripts/bench).
QUORVANE_BENCH_PACKAGES=(python3-opencv)

# Making the Debian package (scripts/package): dpkg-shlibdeps and the flags
# of dpkg-dev, file for CPack, lintian for the check.
QUORVANE_PACKAGE_TOOLS=(dpkg-dev file lintian)

quorvane_ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        # Without root and without sudo nothing can be installed from here:
        # say what is missing and how to get it rather than fail on the
        # missing command.
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Missing Debian packages: ${missing[*]}" >&2
            echo "Install them as root (this user has no sudo), then run this again:" >&2
            echo "    su -c 'apt-get update && apt-get install -y ${missing[*]}'" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing missing Debian packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    # With their recommended packages: Qt's window-system plugins come that way.
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" </dev/null
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    echo "${QUORVANE_PACKAGES[@]}"
fi
