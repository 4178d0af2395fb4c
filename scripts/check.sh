#!/bin/sh
# The checks beyond the tests: formatting, clang-tidy (on the tests build;
# GCC's link-time flags mean nothing to it), the whole test suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzz.
set -eu
cd "$(dirname "$0")/.."
extra_packages="clang-format clang-tidy"
. scripts/clang-needs.sh

echo "== operating-system headers only in the back ends and the program entries"
os_headers='#include <(unistd|termios|poll|fcntl|signal|windows|emscripten)\.h>|#include <(sys|emscripten)/'
if git ls-files 'console/*' 'dice/*' 'driver/*' 'screens/*' \
        | grep -v -e '^console/posix/' -e '^console/windows/' -e '^console/web/' \
            -e '^driver/main\.cpp$' -e '^driver/main_windows\.cpp$' -e '^driver/main_web\.cpp$' \
        | xargs grep -nE "$os_headers"; then
    echo "Only console/posix/, console/windows/, console/web/ and the program entries may include these." >&2
    exit 1
fi

echo "== clang-format"
clang-format --dry-run -Werror $(git ls-files '*.cpp' '*.hpp')

echo "== clang-tidy"
cmake --preset tests >/dev/null
# The Windows and browser sources are checked by windows.sh and web.sh, for
# their own targets.
git ls-files 'console/*.cpp' 'dice/*.cpp' 'driver/*.cpp' 'screens/*.cpp' 'tests/*.cpp' 'tests/support/*.cpp' \
    | grep -v -e windows -e '^console/web/' -e '^driver/main_web\.cpp$' -e '^tests/web_illegal_call\.cpp$' \
    | xargs -P "$jobs" -n 2 clang-tidy -p build-tests --quiet --extra-arg=-Wno-ignored-optimization-argument

echo "== tests under the sanitizers"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

echo "== fuzzing"
./scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
