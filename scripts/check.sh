#!/bin/sh
# The checks beyond the tests: formatting, clang-tidy, the whole test suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzz.
set -eu
cd "$(dirname "$0")/.."
extra_packages="clang-format clang-tidy"
. scripts/lib/clang-needs.sh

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

# clang-tidy reads the compile commands of the sanitizers' build, which has no
# link-time optimisation (GCC's flags for it mean nothing to clang).
cmake --preset sanitize >/dev/null

echo "== clang-tidy"
# The Windows and browser sources are checked by windows.sh and web.sh, for
# their own targets.
# clang-tidy counts the warnings it found and hid (in system headers) on a
# line of its own, "N warnings generated.": that count is left out, every
# diagnostic shown.
tidy_log=$(mktemp)
trap 'rm -f "$tidy_log"' EXIT
tidy_status=0
git ls-files 'console/*.cpp' 'dice/*.cpp' 'driver/*.cpp' 'screens/*.cpp' 'tests/*.cpp' 'tests/support/*.cpp' \
    | grep -v -e windows -e '^console/web/' -e '^driver/main_web\.cpp$' -e '^tests/web_illegal_call\.cpp$' \
    | xargs -P "$jobs" -n 2 clang-tidy -p build-sanitize --quiet >"$tidy_log" 2>&1 || tidy_status=$?
grep -Ev '^[0-9]+ warnings? generated\.$' "$tidy_log" || true
[ "$tidy_status" = 0 ] || exit 1

echo "== tests under the sanitizers"
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

echo "== fuzzing"
# A minute for each target; half that on a machine of fewer than 8 cores,
# where the whole CI run must still fit its time.
fuzz_seconds=60
[ "$jobs" -ge 8 ] || fuzz_seconds=30
./scripts/fuzz.sh "${FUZZ_SECONDS:-$fuzz_seconds}"
