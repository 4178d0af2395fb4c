# Sourced by the scripts that build with clang: installs the release's clang
# with the packages in extra_packages, then the sanitizer and libFuzzer
# runtime of that same clang version, whichever version the release provides.
extra_packages="clang ${extra_packages:-}"
. scripts/lib/needs.sh
clang_major=$(clang -dumpversion | cut -d. -f1)
# Debian has the runtime in its own package since clang 14; before, clang's
# own packages held it.
if apt-cache show "libclang-rt-$clang_major-dev" >/dev/null 2>&1; then
    extra_packages="libclang-rt-$clang_major-dev"
    . scripts/lib/needs.sh
fi
