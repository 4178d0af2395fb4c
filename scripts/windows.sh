#!/bin/sh
# Cross-builds the Windows program and its tests with MinGW-w64, checks the
# Windows sources with clang-tidy and that the program imports only Windows'
# own DLLs, runs the tests under wine in a wine prefix of its own (removed
# afterwards), checks that they catch the faults of scripts/mutants/windows-*,
# and packs the ZIP. Installs what it needs (as root, with apt-get) where
# missing: the cross compiler, wine, GoogleTest's sources, tmux and
# clang-tidy.
set -eu
cd "$(dirname "$0")/.."
test_packages=no
extra_packages="g++-mingw-w64-x86-64-posix wine wine64 googletest tmux clang-tidy"
. scripts/lib/needs.sh
started=$(date +%s)

# A Linux build of the program, whose output bytes the Windows one must match.
linux_build=build-windows-tests/linux
cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOSIAN_WERROR=ON >/dev/null
cmake --build "$linux_build" -j "$jobs" --target tarvosian >/dev/null

# Wine without a display, quiet, in a fresh prefix whose consoles need no
# window (the null graphics driver). Its server is started once the prefix
# has booted and kept for the whole run: a server started before the boot
# left the first program without keys, and services started by a test
# would inherit ctest's pipes and hang it.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
wine_home=$(mktemp -d)
export WINEPREFIX="$wine_home/prefix"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$wine_home"' EXIT
echo "== wine prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w
wineserver -p
wine cmd /c exit >/dev/null 2>&1

echo "== Windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset windows-tests -DTARVOSIAN_LINUX_PROGRAM="$PWD/$linux_build/tarvosian" >/dev/null
cmake --build --preset windows-tests -j "$jobs"

echo "== clang-tidy on the Windows sources"
# clang for the MinGW target, with the cross compiler's C++ and Windows
# headers (clang brings its own compiler headers).
headers=$(x86_64-w64-mingw32-g++-posix -E -x c++ -v - </dev/null 2>&1 |
    awk '/^#include <...> search starts here/ { on = 1; next } /^End of search list/ { on = 0 }
         on && ($1 ~ /c\+\+/ || $1 ~ /mingw32\/include$/) { print "--extra-arg=-isystem" $1 }')
if ! git ls-files '*windows*.cpp' | xargs -P "$jobs" -n 1 clang-tidy -p build-windows-tests --quiet \
    --extra-arg=--target=x86_64-w64-mingw32 $headers >"$wine_home/clang-tidy.log" 2>&1; then
    grep -v 'warnings generated' "$wine_home/clang-tidy.log"
    exit 1
fi

echo "== DLLs the program imports"
imports=$(x86_64-w64-mingw32-objdump -p build-windows/tarvosian.exe | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "$imports"
for dll in $imports; do
    case $(echo "$dll" | tr 'A-Z' 'a-z') in
        kernel32.dll | msvcrt.dll) ;;
        *)
            echo "tarvosian.exe imports $dll, which Windows does not bring" >&2
            exit 1
            ;;
    esac
done

echo "== a console of the tests' own under wine"
# The console tests need wine's conhost to make a console with a window (the
# null graphics driver's); where it makes none, they skip. Probed once here,
# so that such a machine is said loudly, with wine's own complaint, and the
# prefix is set up once more before giving up.
console_probe() {
    wine build-windows-tests/tests/windows_console_test.exe \
        --gtest_filter=WindowsConsoleTest.DrawsTheModelAtTheTopLeftOfTheVisibleWindowInItsColours \
        >"$wine_home/probe.log" 2>&1 </dev/null
    grep -q '^\[       OK \]' "$wine_home/probe.log"
}
console_tests=yes
if ! console_probe; then
    echo "wine made no usable console; what the probe printed, and what wine says:"
    cat "$wine_home/probe.log"
    wine reg query 'HKCU\Software\Wine\Drivers' 2>&1 | tr -d '\r' | grep -i graphics || echo "(no Graphics driver set)"
    WINEDEBUG=err+all wine build-windows-tests/tests/windows_console_test.exe \
        --gtest_filter=WindowsConsoleTest.DrawsTheModelAtTheTopLeftOfTheVisibleWindowInItsColours 2>&1 </dev/null |
        grep -v 'wine32\|multiarch\|dpkg --add-architecture\|apt-get install wine32' | head -20
    echo "setting the prefix's graphics driver again, with a fresh server"
    wineserver -k 2>/dev/null || true
    wineserver -w
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    wineserver -p
    wine cmd /c exit >/dev/null 2>&1
    if console_probe; then
        echo "the console works now"
    else
        console_tests=no
        echo "WARNING: wine on this machine makes no console with a window: the console tests skip, and" \
            "the Windows faults, which need them, are not tried" >&2
    fi
fi

echo "== Windows tests under wine"
ctest --preset windows-tests -j "$jobs"

echo "== faults in the Windows back end, each caught under wine"
# Once is enough where a caller runs this script more than once (the
# distribution check): TARVOSIAN_SKIP_MUTANTS=1 leaves them out.
if [ "${TARVOSIAN_SKIP_MUTANTS:-0}" = 1 ]; then
    echo "skipped: TARVOSIAN_SKIP_MUTANTS=1"
elif [ "$console_tests" = no ]; then
    echo "skipped: the console tests cannot run under this wine (see above)"
else
    # Each copy cross-builds the program and its tests, and runs them in this
    # script's wine prefix, beside the Linux build of the checkout: the tests
    # of the layers first, the program in a pane only when they all pass.
    scripts/mutants.sh --room windows \
        --build '[ -f build-windows-tests/CMakeCache.txt ] ||
            cmake --preset windows-tests -DTARVOSIAN_WERROR=OFF \
                -DTARVOSIAN_LINUX_PROGRAM="$MUTANT_CHECKOUT/'"$linux_build"'/tarvosian" >/dev/null
        cmake --build --preset windows-tests -j "$MUTANT_JOBS"' \
        --test 'ctest --preset windows-tests -L layer -j "$MUTANT_JOBS" --timeout 120 --stop-on-failure' \
        --build true \
        --test 'ctest --preset windows-tests -LE layer -j "$MUTANT_JOBS" --timeout 120 --stop-on-failure'
fi

echo "== ZIP"
(cd build-windows && cpack -G ZIP && cmake -E tar tf tarvosian-*-windows-x86_64.zip)
echo "windows.sh took $(($(date +%s) - started)) s"
