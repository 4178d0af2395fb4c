#!/bin/sh
# Tries the README on a fresh, minimal Debian system, as a newcomer would: a
# chroot built with mmdebstrap from this machine's own Debian mirror, holding
# only git, build-essential and cmake. In it, an ordinary user (umask 0002, as
# a login gives) clones the committed sources and runs the README's build
# command; root installs the packages the README names for the tests; the user
# runs the tests; root, under umask 0022 and in a clone of its own, runs the
# package script (which installs what it needs), then the user runs it too,
# and both packages must be the same bytes.
# Any failure, and any warning in the output, fails the check.
#
#   ./scripts/distro-check.sh [trixie|bookworm ...]   (default: trixie)
#
# Needs root and mmdebstrap (installed with apt-get when missing). Checks what
# is committed (HEAD), not the work tree.
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = --in-chroot ]; then
    in_chroot=yes
    shift
else
    in_chroot=no
fi

log_dir=${DISTRO_CHECK_LOGS:-}

# Runs a step in the chroot $root, as the user or as root, with its output
# shown and kept; fails on a non-zero status or a warning in the output.
step() {
    who=$1 mask=$2 name=$3
    shift 3
    echo "== $name ($who, umask $mask)"
    log="$log_dir/$(echo "$name" | tr -c 'a-z0-9\n' '-').log"
    if [ "$who" = root ]; then
        user_spec=0:0 home=/root
    else
        user_spec=1000:1000 home=/home/newcomer
    fi
    started=$(date +%s)
    status=0
    chroot --userspec="$user_spec" "$root" env -i HOME="$home" LANG=C.UTF-8 TERM=xterm \
        PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin \
        sh -c "umask $mask && cd && $*" >"$log" 2>&1 || status=$?
    cat "$log"
    echo "-- $name: status $status, $(($(date +%s) - started)) s"
    [ "$status" = 0 ] || exit 1
    # Compiler, linker, CMake, apt, lintian and appstreamcli warnings alike;
    # not those of the distribution's own install scripts about its packages
    # (update-alternatives misses manual pages of ImageMagick on Debian 13).
    if grep -v '^update-alternatives: ' "$log" | grep -n -i -E 'warning|^W: '; then
        echo "$name: warnings in the output (above)" >&2
        exit 1
    fi
}

if [ "$in_chroot" = yes ]; then
    # Called by mmdebstrap once the chroot is set up: $1 is its root, $2 the
    # bundle of the sources.
    root=$1 bundle=$2
    # mmdebstrap mounts its pseudo-terminals for user 5 (uid=5, where the tty
    # group, gid=5, was meant), and a remount keeps that: a fresh mount gives
    # each to the user who opens it, as on a booted system (xterm opens its
    # own by name).
    umount "$root/dev/pts"
    mount -t devpts -o noexec,nosuid,gid=5,mode=620,ptmxmode=666 none "$root/dev/pts"
    echo 'newcomer:x:1000:1000:A newcomer:/home/newcomer:/bin/sh' >>"$root/etc/passwd"
    echo 'newcomer:x:1000:' >>"$root/etc/group"
    mkdir -m 0755 "$root/home/newcomer"
    chown 1000:1000 "$root/home/newcomer"
    cp "$bundle" "$root/tmp/tarvosian.bundle"
    chmod 0644 "$root/tmp/tarvosian.bundle"

    # A clone from a bundle begins as an empty repository, and git would give
    # hints on naming its first branch, which a clone from a server does not.
    clone="git -c init.defaultBranch=main clone -q /tmp/tarvosian.bundle tarvosian"
    step newcomer 0002 "clone" "$clone"
    # The README's commands, taken from the README of the clone.
    readme=$root/home/newcomer/tarvosian/README.md
    build_command=$(sed -n 's/^    \(cmake -S \. -B build .*\)$/\1/p' "$readme")
    test_packages=$(sed -n 's/.*`sudo apt-get install \(pkg-config [^`]*\)`.*/\1/p' "$readme")
    [ -n "$build_command" ] || { echo "No build command found in the README" >&2; exit 1; }
    [ -n "$test_packages" ] || { echo "No test packages found in the README" >&2; exit 1; }
    # The program itself takes keys from a pipe here: a roll, then quit.
    build_command=$(echo "$build_command" | sed 's|&& \./build/tarvosian$|\&\& printf e/ \| ./build/tarvosian >/dev/null|')

    step newcomer 0002 "build and run" "cd tarvosian && $build_command"
    step root 0022 "the test packages" DEBIAN_FRONTEND=noninteractive apt-get install -y $test_packages
    step newcomer 0002 "tests" "cd tarvosian && ./scripts/test.sh"
    # Root's package script installs the packaging tools it needs itself.
    step root 0022 "package (root)" "$clone && cd tarvosian && ./scripts/package.sh"
    step newcomer 0002 "package (user)" "cd tarvosian && ./scripts/package.sh"

    user_deb=$(ls "$root"/home/newcomer/tarvosian/build-package/*.deb)
    root_deb=$(ls "$root"/root/tarvosian/build-package/*.deb)
    sha256sum "$user_deb" "$root_deb" | sed "s|$root||"
    if ! cmp -s "$user_deb" "$root_deb"; then
        echo "The two packages differ" >&2
        exit 1
    fi
    echo "the same package from both clones"
    exit 0
fi

[ "$(id -u)" = 0 ] || { echo "The chroot needs root: sudo $0" >&2; exit 1; }
command -v mmdebstrap >/dev/null 2>&1 || {
    echo "Installing: mmdebstrap (builds the chroot)"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q mmdebstrap
}

# This machine's Debian mirror and its security mirror: the URIs of the
# configured sources for the suite it runs and for that suite's security
# updates, in either format of apt's sources.
. /etc/os-release
host_suite=$VERSION_CODENAME
configured_sources() {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] && awk '$1 == "deb" { sub(/\[[^]]*\] */, ""); print $2, $3 }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && grep -v '^ *#' "$file" | awk 'BEGIN { RS = "" }
            /Types:[^\n]*deb( |\n|$)/ {
                uri = ""; suite = ""
                n = split($0, lines, "\n")
                for (i = 1; i <= n; i++) {
                    split(lines[i], words, " ")
                    if (words[1] == "URIs:") uri = words[2]
                    if (words[1] == "Suites:") suite = words[2]
                }
                if (uri != "" && suite != "") print uri, suite
            }'
    done
}
mirror=$(configured_sources | awk -v suite="$host_suite" '$2 == suite { print $1; exit }')
security=$(configured_sources | awk -v suite="$host_suite-security" '$2 == suite { print $1; exit }')
[ -n "$mirror" ] || { echo "No Debian mirror for $host_suite in apt's sources" >&2; exit 1; }

bundle_dir=$(mktemp -d)
trap 'rm -rf "$bundle_dir"' EXIT
git bundle create -q "$bundle_dir/tarvosian.bundle" HEAD "$(git branch --show-current)"
export DISTRO_CHECK_LOGS="$bundle_dir"
mirror_host=$(echo "$mirror" | sed 's|^[a-z]*://\([^/]*\).*|\1|')
script=$(pwd)/scripts/distro-check.sh

[ $# -gt 0 ] || set -- trixie
for suite in "$@"; do
    echo "==== Debian $suite"
    started=$(date +%s)
    sources="deb $mirror $suite main
deb $mirror $suite-updates main"
    [ -z "$security" ] || sources="$sources
deb $security $suite-security main"
    # The chroot is thrown away at the end (the target /dev/null).
    # The mirror's name stays out of what is shown (apt names it).
    # Recommended packages are installed, as apt does on a fresh system.
    { status=0
      echo "$sources" | mmdebstrap --quiet --mode=root --variant=minbase \
        --aptopt='APT::Install-Recommends "true"' \
        --include=git,build-essential,cmake \
        --customize-hook="cd '$(pwd)' && '$script' --in-chroot \"\$1\" '$bundle_dir/tarvosian.bundle'" \
        "$suite" /dev/null - 2>&1 || status=$?
      echo "$status" >"$bundle_dir/status"; } | sed "s|$mirror_host|<the mirror>|g"
    [ "$(cat "$bundle_dir/status")" = 0 ] || { echo "==== Debian $suite failed" >&2; exit 1; }
    echo "==== Debian $suite passed in $(($(date +%s) - started)) s"
done
