#!/bin/sh
# Builds the program and its tests, warnings as errors, and runs every test.
# Installs what the tests need and the machine lacks (as root, with apt-get).
set -eu
cd "$(dirname "$0")/.."
needs_why="The tests build with GoogleTest and libvterm, and run the program in tmux,
in GNU screen and in an xterm on a private X server (Xvfb, xdotool, ImageMagick):
with what these depend on, apt-get installs some 160 to 170 packages on a fresh system."
. scripts/lib/needs.sh

cmake --preset tests
cmake --build --preset tests -j "$jobs"
ctest --preset tests -j "$jobs"
