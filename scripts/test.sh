#!/bin/sh
# Builds the program and its tests, warnings as errors, and runs every test.
# Installs what the tests need and the machine lacks (as root, with apt-get).
set -eu
cd "$(dirname "$0")/.."

missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v pkg-config >/dev/null 2>&1 || missing="$missing pkg-config"
[ -d /usr/src/googletest ] || [ -f /usr/include/gtest/gtest.h ] || missing="$missing googletest libgtest-dev"
[ -f /usr/include/vterm.h ] || missing="$missing libvterm-dev"
command -v tmux >/dev/null 2>&1 || missing="$missing tmux"

if [ -n "$missing" ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing:$missing"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
    else
        echo "The tests need:$missing" >&2
        echo "Install them first, for example: sudo apt-get install$missing" >&2
        exit 1
    fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-tests -DTARVOSIAN_TESTS=ON -DTARVOSIAN_WERROR=ON
cmake --build build-tests -j "$jobs"
ctest --test-dir build-tests --output-on-failure -j "$jobs"
