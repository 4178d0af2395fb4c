#!/bin/sh
# Builds the Debian package with the package preset (linked dynamically,
# hardened, the binary in /usr/games) into build-package/, then checks it:
# lintian, desktop-file-validate and appstreamcli validate, where any error or
# warning fails the script, and a run of the packaged program.
# Installs what packaging needs and the machine lacks (as root, with apt-get).
set -eu
cd "$(dirname "$0")/.."
test_packages=no
# file and dpkg-dev: CPack works out Depends with dpkg-shlibdeps, which needs both.
extra_packages="file dpkg-dev lintian desktop-file-utils appstream"
needs_why="CPack works out Depends with dpkg-shlibdeps (file, dpkg-dev); lintian,
desktop-file-validate and appstreamcli check the package."
. scripts/lib/needs.sh

rm -f build-package/*.deb
cmake --workflow --preset package
deb=$(ls build-package/*.deb)

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
failed=0
fail() {
    echo "$*" >&2
    failed=1
}

echo "== $deb"
dpkg-deb --field "$deb" Package Version Section Depends
dpkg-deb --field "$deb" Depends | grep -q 'libc6' || fail "Depends names no libc6"
for file in usr/games/tarvosian usr/share/man/man6/tarvosian.6.gz usr/share/doc/tarvosian/copyright \
    usr/share/doc/tarvosian/changelog.gz usr/share/applications/tarvosian.desktop \
    usr/share/metainfo/invalid.example.tarvosian.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/tarvosian.svg; do
    [ -f "$unpacked/$file" ] || fail "missing from the package: /$file"
done

echo "== lintian"
# Info tags are shown; errors and warnings fail.
lintian --display-info --fail-on error,warning "$deb" || fail "lintian found errors or warnings"

echo "== desktop-file-validate"
# It reports warnings and hints without failing: any output at all fails here.
report=$(desktop-file-validate "$unpacked/usr/share/applications/tarvosian.desktop" 2>&1) || true
[ -z "$report" ] || fail "$report"

echo "== appstreamcli validate"
report=$(appstreamcli validate-tree --no-net "$unpacked" 2>&1) || fail "appstreamcli validate failed"
echo "$report"
if echo "$report" | grep -q '^ *[EW]: '; then
    fail "appstreamcli found errors or warnings"
fi

echo "== the packaged program"
# A roll of 2d6 from a pipe: the menu, the roll's label, and the cursor shown
# last. (Where each text lands is the tests' to check; the renderer writes
# them in whatever order is shortest.)
output=$(printf e | "$unpacked/usr/games/tarvosian") || fail "the packaged program failed"
case "$output" in
*"Roll which die:"*) ;;
*) fail "the packaged program did not draw the menu" ;;
esac
case "$output" in
*"ROLL 2d6:"*) ;;
*) fail "the packaged program did not show the roll" ;;
esac
case "$output" in
*"$(printf '\033[?25h')") echo "rolled 2d6 from a pipe" ;;
*) fail "the packaged program did not show the cursor at its end" ;;
esac

[ "$failed" = 0 ] || exit 1
echo "package checks passed: $deb"
