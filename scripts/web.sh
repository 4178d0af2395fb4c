#!/bin/sh
# Builds the browser version with Debian's Emscripten into build-web/ (the
# site folder build-web/site/ and its ZIP), checks the size of the program's
# own file, and runs the browser tests in Debian's Chromium with
# playwright-core against the native program's screen model, and checks that
# they catch the faults of scripts/mutants/web-*.
# Installs what it needs where missing (as root, with apt-get): the native
# build's compiler and the tests' packages (GoogleTest's library among them,
# for the native build's configuration), emscripten, chromium, clang-tidy,
# and nodejs/npm; then the page's npm packages with npm ci (no browser
# download). It relies on no other script having run first.
set -eu
cd "$(dirname "$0")/.."
extra_packages="g++ make libgtest-dev emscripten chromium clang-tidy"
command -v npm >/dev/null 2>&1 || extra_packages="$extra_packages nodejs npm"
needs_why="The browser build and its tests in Chromium need these."
. scripts/lib/needs.sh
started=$(date +%s)

echo "== npm packages (xterm.js, playwright-core)"
(cd web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)

# The native build's screen model, for the expected screens.
echo "== native expected-screens tool"
cmake --preset tests >/dev/null
cmake --build --preset tests -j "$jobs" --target web_expected_screens >/dev/null

echo "== browser build"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
cmake --build --preset web -j "$jobs" --target illegal_call_site  # for the tests

echo "== clang-tidy on the browser sources"
# clang for the WebAssembly target, with Emscripten's C++ and system headers
# (in its cache, wherever the release keeps that).
sysroot="$(em-config CACHE)/sysroot"
if ! clang-tidy -p build-web --quiet --extra-arg=--target=wasm32-unknown-emscripten \
    --extra-arg=--sysroot="$sysroot" \
    console/web/web_console.cpp driver/main_web.cpp tests/web_illegal_call.cpp >build-web/clang-tidy.log 2>&1; then
    grep -Ev '^[0-9]+ warnings? generated\.$' build-web/clang-tidy.log
    exit 1
fi

echo "== size of the program's own .js (its WebAssembly inside, as base64)"
file=build-web/site/tarvosian.js
bytes=$(wc -c <"$file")
gzipped=$(gzip -9 -c "$file" | wc -c)
echo "$file: $bytes B, $gzipped B gzipped (at most 40960)"
[ "$gzipped" -le 40960 ] || { echo "The program's .js exceeds 40 KB gzipped" >&2; exit 1; }
ls -l build-web/tarvosian-*-web.zip

echo "== browser tests"
# playwright-core needs Node.js 20 or later; Debian 12's own is 18. There the
# site is built and checked as above, and the tests are skipped (77), said so.
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
    echo "skipped: the browser tests need Node.js 20 or later for playwright-core; this system has $(node --version)"
    exit 77
fi
TARVOSIAN_SITE="$PWD/build-web/site" \
TARVOSIAN_ILLEGAL_CALL_SITE="$PWD/build-web/illegal-call-site" \
TARVOSIAN_EXPECTED_SCREENS="$PWD/build-tests/tests/web_expected_screens" \
TARVOSIAN_WEB_PACKAGES="$PWD/web" \
    node --test --test-reporter=spec tests/web_browser_test.mjs

echo "== faults in the browser back end, each caught in Chromium"
# Once is enough where a caller runs this script more than once (the
# distribution check): TARVOSIAN_SKIP_MUTANTS=1 leaves them out.
if [ "${TARVOSIAN_SKIP_MUTANTS:-0}" = 1 ]; then
    echo "skipped: TARVOSIAN_SKIP_MUTANTS=1"
else
    # Each copy builds its own site; the expected screens and the npm
    # packages are the checkout's. The screens compared with the model's come
    # first, the other tests only when they pass. The first frame's time is
    # left out: with the copies building side by side it would measure the
    # machine, not the program. A fault may leave a test waiting for ever,
    # so the browser gets five minutes.
    browser_tests='TARVOSIAN_SITE="$PWD/build-web/site" TARVOSIAN_ILLEGAL_CALL_SITE="$PWD/build-web/illegal-call-site" \
        TARVOSIAN_EXPECTED_SCREENS="$MUTANT_CHECKOUT/build-tests/tests/web_expected_screens" \
        TARVOSIAN_WEB_PACKAGES="$MUTANT_CHECKOUT/web" TARVOSIAN_NO_TIMING=1 \
        timeout -k 10 300 node --test --test-reporter=spec'
    scripts/mutants.sh --room web \
        --build '[ -f build-web/CMakeCache.txt ] ||
            cmake --preset web -DTARVOSIAN_WERROR=OFF \
                -DTARVOSIAN_XTERM_DIR="$MUTANT_CHECKOUT/web/node_modules/@xterm/xterm" >/dev/null
        cmake --build --preset web -j "$MUTANT_JOBS" &&
            cmake --build --preset web -j "$MUTANT_JOBS" --target illegal_call_site' \
        --test "$browser_tests"' --test-name-pattern="^every screen in the browser" tests/web_browser_test.mjs' \
        --build true \
        --test "$browser_tests"' tests/web_browser_test.mjs'
fi
echo "web.sh took $(($(date +%s) - started)) s"
