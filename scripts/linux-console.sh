#!/bin/sh
# The program on the Linux kernel's own console: boots Debian's kernel in QEMU
# (TCG, no KVM needed) with a busybox initramfs that runs the static program on
# the first virtual console with TERM=linux, types keys on the emulated
# keyboard and compares every cell of VGA text memory with the program's model
# (tests/linux_console_test.cpp). Installs QEMU, busybox and cpio where missing
# (as root, with apt-get) and fetches the kernel package with apt-get download.
# Where QEMU cannot run here it prints "SKIPPED: ..." and exits with 77.
set -eu
cd "$(dirname "$0")/.."

skip() {
    echo "SKIPPED: the Linux console test: $*"
    exit 77
}
[ "$(uname -m)" = x86_64 ] || skip "the kernel booted is Debian's amd64 one, and this machine is $(uname -m)"
command -v apt-get >/dev/null 2>&1 || skip "no apt-get to fetch Debian's kernel"
extra_packages="qemu-system-x86 busybox-static cpio"
. scripts/lib/needs.sh

cmake --preset tests >/dev/null
cmake --build --preset tests -j "$jobs" --target tarvosian linux_console_test

# The kernel that linux-image-amd64 stands for, unpacked once into the build
# folder; only the kernel image and the screen reader's two modules (speakup
# and its soft synthesizer, which need no other module) are taken from the
# package.
kernel_package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }'; }
package=$(kernel_package)
if [ -z "$package" ] && [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    package=$(kernel_package)
fi
[ -n "$package" ] || { echo "No Debian kernel package (linux-image-amd64) is known to apt: run apt-get update" >&2; exit 1; }
folder=build-tests/linux-console
version=${package#linux-image-}
kernel="$PWD/$folder/vmlinuz-$version"
modules="$PWD/$folder/speakup-$version"
if [ ! -f "$kernel" ] || [ ! -d "$modules" ]; then
    rm -rf "$folder" && mkdir -p "$folder/unpacked"
    (cd "$folder" && apt-get download -qq "$package")
    deb=$(ls "$folder"/"$package"_*.deb)
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$folder/unpacked" --wildcards './boot/vmlinuz-*' \
        '*/modules/*/speakup/speakup.ko*' '*/modules/*/speakup/speakup_soft.ko*' 2>/dev/null ||
        dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$folder/unpacked" --wildcards './boot/vmlinuz-*'
    mv "$folder"/unpacked/boot/vmlinuz-* "$kernel"
    # Where the package lacks them the folder stays empty and the screen
    # reader's part of the test says it is skipped.
    mkdir -p "$modules"
    find "$folder/unpacked" -name 'speakup*.ko*' -exec mv {} "$modules" \;
    # Newer kernels' packages compress their modules; busybox's insmod takes
    # them plain.
    for module in "$modules"/*.ko.xz "$modules"/*.ko.zst; do
        [ -f "$module" ] || continue
        case $module in
        *.xz) xz -d "$module" ;;
        *.zst) ! command -v zstd >/dev/null || zstd -q -d --rm "$module" ;;
        esac
    done
    rm -rf "$folder/unpacked" "$deb"
fi
echo "Kernel: $package"

log="$folder/test.log"
started=$(date +%s)
{
    code=0
    TARVOSIAN_LINUX_KERNEL="$kernel" TARVOSIAN_SPEAKUP_MODULES="$modules" build-tests/tests/linux_console_test || code=$?
    echo "$code" >"$folder/status"
} 2>&1 | tee "$log"
status=$(cat "$folder/status")
echo "The Linux console test took $(($(date +%s) - started)) s"
if [ "$status" = 0 ] && grep -q '^\[  SKIPPED \] [0-9]* test' "$log"; then
    skip "$(grep -m 1 '^SKIPPED: ' "$log" | sed 's/^SKIPPED: //')"
fi
exit "$status"
