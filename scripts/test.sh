#!/bin/sh
# Builds the program and its tests, warnings as errors, and runs every test.
# Installs what the tests need and the machine lacks (as root, with apt-get).
set -eu
cd "$(dirname "$0")/.."
. scripts/lib/needs.sh

cmake --preset tests
cmake --build --preset tests -j "$jobs"
ctest --preset tests -j "$jobs"
