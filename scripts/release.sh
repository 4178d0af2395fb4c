#!/bin/sh
# Builds the release's files into dist/: the Debian package (with its checks,
# as package.sh makes them), the Windows ZIP, the site ZIP, the source archive
# of the commit checked out, and SHA256SUMS over the four. Installs what it
# needs (as root, with apt-get) where missing.
#
#     scripts/release.sh            from this checkout (what is committed:
#                                   the work tree must be clean)
#     scripts/release.sh --twice    from two fresh clones of HEAD in two
#                                   different folders, which must give the same
#                                   SHA256SUMS; the first clone's files go
#                                   into dist/
#
# Every file is dated as the release (the newest changelog entry), so the
# same commit gives the same bytes wherever and whenever it is built.
set -eu
cd "$(dirname "$0")/.."
# The modes of the files in the archives do not depend on who runs this.
umask 0022

if [ "${1:-}" = --twice ]; then
    twice=$(mktemp -d "${TMPDIR:-/tmp}/tarvosian-release.XXXXXX")
    trap 'rm -rf "$twice"' EXIT
    for clone in first second/deeper; do
        echo "==== release from a clone in $twice/$clone"
        git clone -q --no-hardlinks "$PWD" "$twice/$clone"
        "$twice/$clone/scripts/release.sh"
    done
    if ! diff "$twice/first/dist/SHA256SUMS" "$twice/second/deeper/dist/SHA256SUMS"; then
        echo "The two clones gave different files (above)" >&2
        exit 1
    fi
    rm -rf dist
    cp -R "$twice/first/dist" dist
    echo "==== the same SHA256SUMS from both clones:"
    cat dist/SHA256SUMS
    exit 0
fi
[ $# -eq 0 ] || { echo "usage: $0 [--twice]" >&2; exit 2; }

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "The work tree has changes not committed: a release is built from a commit" >&2
    exit 1
fi

test_packages=no
extra_packages="file dpkg-dev g++-mingw-w64-x86-64-posix emscripten"
command -v npm >/dev/null 2>&1 || extra_packages="$extra_packages nodejs npm"
. scripts/lib/needs.sh

echo "== the Debian package"
./scripts/package.sh

echo "== the Windows ZIP"
rm -f build-windows/tarvosian-*-windows-x86_64.zip
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
(cd build-windows && cpack -G ZIP >/dev/null)

echo "== the site ZIP"
(cd web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
rm -f build-web/tarvosian-*-web.zip
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"

version=$(sed -n 's/^project(tarvosian VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "No version found in CMakeLists.txt" >&2; exit 1; }

echo "== the source archive"
rm -rf dist
mkdir dist
# gzip -n: no name or time of its own in the archive.
git archive --format=tar --prefix="tarvosian-$version/" HEAD | gzip -n -9 >"dist/tarvosian-$version.tar.gz"
cp build-package/tarvosian_*.deb build-windows/tarvosian-*-windows-x86_64.zip build-web/tarvosian-*-web.zip dist/
(cd dist && sha256sum -- *.deb *.zip *.tar.gz >SHA256SUMS)
echo "== dist/"
ls -l dist
cat dist/SHA256SUMS
