# Sourced by the scripts: installs what the tests need (unless test_packages is
# "no") and the Debian packages in extra_packages where the machine lacks them,
# with apt-get when run as root (saying why, from needs_why, and showing apt's
# progress); otherwise names what to install and stops.
missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
if [ "${test_packages:-yes}" = yes ]; then
    command -v pkg-config >/dev/null 2>&1 || missing="$missing pkg-config"
    # The built library and its headers: GoogleTest's sources alone (which
    # the Windows build uses) do not make CMake find GTest.
    [ -f /usr/include/gtest/gtest.h ] || missing="$missing googletest libgtest-dev"
    [ -f /usr/include/vterm.h ] || missing="$missing libvterm-dev"
    command -v tmux >/dev/null 2>&1 || missing="$missing tmux"
    # The end-to-end tests in a real xterm on a private X server, and in GNU screen.
    command -v Xvfb >/dev/null 2>&1 || missing="$missing xvfb"
    command -v xterm >/dev/null 2>&1 || missing="$missing xterm"
    command -v xdotool >/dev/null 2>&1 || missing="$missing xdotool"
    command -v screen >/dev/null 2>&1 || missing="$missing screen"
    command -v import >/dev/null 2>&1 || missing="$missing imagemagick"
fi
for package in ${extra_packages:-}; do
    dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing with apt-get:$missing"
        [ -z "${needs_why:-}" ] || echo "$needs_why"
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
    else
        echo "Missing:$missing" >&2
        echo "Install them first, for example: sudo apt-get install$missing" >&2
        exit 1
    fi
fi
jobs=$(nproc 2>/dev/null || echo 2)
