#!/bin/sh
# Cross-builds the Windows program and its tests with MinGW-w64, runs the
# tests under wine in a wine prefix of its own (removed afterwards), checks
# that the program imports only Windows' own DLLs, and packs the ZIP.
# Installs the cross compiler and wine (as root, with apt-get) where missing.
set -eu
cd "$(dirname "$0")/.."
extra_packages="g++-mingw-w64-x86-64-posix wine wine64"
. scripts/lib/needs.sh
started=$(date +%s)

# A Linux build of the program, whose output bytes the Windows one must match.
cmake --preset tests >/dev/null
cmake --build --preset tests -j "$jobs" --target tarvosian >/dev/null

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
cmake --preset windows -DTARVOSIAN_LINUX_PROGRAM="$PWD/build-tests/tarvosian" >/dev/null
cmake --build --preset windows -j "$jobs"

echo "== clang-tidy on the Windows sources"
if command -v clang-tidy >/dev/null 2>&1; then
    # clang for the MinGW target, with the cross compiler's C++ and Windows
    # headers (clang brings its own compiler headers).
    headers=$(x86_64-w64-mingw32-g++-posix -E -x c++ -v - </dev/null 2>&1 |
        awk '/^#include <...> search starts here/ { on = 1; next } /^End of search list/ { on = 0 }
             on && ($1 ~ /c\+\+/ || $1 ~ /mingw32\/include$/) { print "--extra-arg=-isystem" $1 }')
    if ! git ls-files '*windows*.cpp' | xargs -P "$jobs" -n 1 clang-tidy -p build-windows --quiet \
        --extra-arg=--target=x86_64-w64-mingw32 $headers >"$wine_home/clang-tidy.log" 2>&1; then
        grep -v 'warnings generated' "$wine_home/clang-tidy.log"
        exit 1
    fi
else
    echo "clang-tidy is not installed: skipped (check.sh installs it)"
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

echo "== ZIP"
(cd build-windows && cpack -G ZIP)

echo "== Windows tests under wine"
ctest --preset windows -j "$jobs"
echo "windows.sh took $(($(date +%s) - started)) s"
