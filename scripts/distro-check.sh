#!/bin/sh
# Tries the README and every script it names on fresh, minimal Debian systems,
# as a newcomer would. For each release, a chroot is built once with
# mmdebstrap from this machine's own Debian mirror, holding only git,
# build-essential and cmake; every step then runs alone in a fresh copy of it
# (an overlay, thrown away after the step) from a fresh clone, so that no
# script relies on what another installed or built:
#
#   build       an ordinary user (umask 0002, as a login gives) runs the
#               README's build command, then root installs the program, the
#               user installs it for themselves too, and both uninstall it
#               with the README's commands, which must leave nothing behind
#   tests       root installs the packages the README names for the tests,
#               and the user runs the README's test command
#   package     root (umask 0022) runs the package script, which installs
#               what it needs, then the user runs it in a clone of their own;
#               both packages must be the same bytes
#   check, windows, web, linux-console
#               root runs that script, which installs what it needs
#
# Any failure, and any warning in the output, fails the check; a failed step
# does not stop the others, and the end names every one. Each step says its
# wall and CPU time. On fewer than 8 cores the long steps (check, windows,
# web, linux-console) run in the first release named only.
#
#   sudo ./scripts/distro-check.sh [trixie|bookworm ...]   (default: trixie)
#   DISTRO_CHECK_STEPS="check web" sudo ./scripts/distro-check.sh bookworm
#
# Needs root and mmdebstrap (installed with apt-get when missing). Checks what
# is committed (HEAD), not the work tree. The packages a release's steps
# download are fetched once and shared by its steps.
set -eu
cd "$(dirname "$0")/.."
all_steps="build tests package check windows web linux-console"
steps=${DISTRO_CHECK_STEPS:-$all_steps}
# The scripts that take minutes each: on a machine of fewer than 8 cores they
# run in the first release named only, the others getting the README's steps
# and the package (DISTRO_CHECK_STEPS, or DISTRO_CHECK_ALL=1, runs them in
# every release all the same).
heavy_steps="check windows web linux-console"
cores=$(nproc 2>/dev/null || echo 2)
later_steps=$steps
if [ -z "${DISTRO_CHECK_STEPS:-}" ] && [ "${DISTRO_CHECK_ALL:-0}" != 1 ] && [ "$cores" -lt 8 ]; then
    later_steps=""
    for step_name in $steps; do
        case " $heavy_steps " in
        *" $step_name "*) ;;
        *) later_steps="$later_steps $step_name" ;;
        esac
    done
fi
for step_name in $steps; do
    case " $all_steps " in
    *" $step_name "*) ;;
    *) echo "No step $step_name; the steps are: $all_steps" >&2; exit 2 ;;
    esac
done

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
# The mirror's name stays out of what is shown (apt names it).
mirror_host=$(echo "$mirror" | sed 's|^[a-z]*://\([^/]*\).*|\1|')
hide_mirror() { sed -u "s|$mirror_host|<the mirror>|g"; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/distro-check.XXXXXX")
# Everything mounted under $work, deepest first.
mounts_under_work() { awk -v work="$work/" 'index($2, work) == 1 { print $2 }' /proc/self/mounts | sort -r; }
cleanup() {
    for mounted in $(mounts_under_work); do
        umount "$mounted" 2>/dev/null || umount -l "$mounted" || true
    done
    # Never remove a folder something is still mounted in.
    if [ -z "$(mounts_under_work)" ]; then
        rm -rf "$work"
    else
        echo "Still mounted under $work, left in place:" >&2
        mounts_under_work >&2
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
git bundle create -q "$work/tarvosian.bundle" HEAD "$(git branch --show-current)"

# A fresh system for one step: an overlay on the release's chroot, with its
# own /proc, /sys, /dev (the usual devices, a pseudo-terminal instance of its
# own whose terminals belong to the user who opens them, as on a booted
# system) and the release's shared package cache. Sets $root.
fresh_system() {
    layer=$work/$suite/steps/$1
    mkdir -p "$layer/upper" "$layer/work" "$layer/root"
    root=$layer/root
    mount -t overlay overlay -o "lowerdir=$base,upperdir=$layer/upper,workdir=$layer/work" "$root"
    mount -t proc proc "$root/proc"
    mount -t sysfs -o ro sysfs "$root/sys"
    mount -t tmpfs -o mode=0755,nosuid tmpfs "$root/dev"
    for device in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
        IFS=: read -r name major minor <<EOF
$device
EOF
        mknod -m 0666 "$root/dev/$name" c "$major" "$minor"
    done
    mkdir "$root/dev/pts" "$root/dev/shm"
    mount -t devpts -o newinstance,noexec,nosuid,gid=5,mode=620,ptmxmode=666 devpts "$root/dev/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
    ln -s pts/ptmx "$root/dev/ptmx"
    ln -s /proc/self/fd "$root/dev/fd"
    ln -s /proc/self/fd/0 "$root/dev/stdin"
    ln -s /proc/self/fd/1 "$root/dev/stdout"
    ln -s /proc/self/fd/2 "$root/dev/stderr"
    mount --bind "$work/$suite/archives" "$root/var/cache/apt/archives"
}

# Ends the processes a step left running in its system (a wine server, an X
# server), unmounts the system and throws it away.
end_system() {
    for process in /proc/[0-9]*; do
        [ "$(readlink "$process/root" 2>/dev/null)" = "$root" ] && kill -KILL "${process#/proc/}" 2>/dev/null || true
    done
    sleep 0.2
    for mounted in $(awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts | sort -r); do
        umount "$mounted"
    done
    rm -rf "$layer"
}

# Runs a command in the step's system, as the user or as root, with its
# output shown and kept; fails on a non-zero status (other than those in
# $allowed_status) or a warning in the output.
run() {
    who=$1 mask=$2 name=$3
    shift 3
    echo "== $name ($who, umask $mask)"
    log=$work/$suite/$(echo "$name" | tr -c 'a-z0-9\n' '-').log
    if [ "$who" = root ]; then
        user_spec=0:0 home=/root
    else
        user_spec=1000:1000 home=/home/newcomer
    fi
    status=0
    timing=$work/timing
    # The time of the command and everything it waited for.
    /usr/bin/time -o "$timing" -f '%e %U %S' \
        chroot --userspec="$user_spec" "$root" env -i HOME="$home" LANG=C.UTF-8 TERM=xterm \
        PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin $node_env \
        sh -c "umask $mask && cd && $*" </dev/null >"$log" 2>&1 || status=$?
    hide_mirror <"$log"
    # /usr/bin/time adds a line of its own on a non-zero status.
    read -r wall user system <<EOF
$(tail -n 1 "$timing")
EOF
    echo "-- $name: status $status, $wall s wall, $(echo "$user $system" | awk '{ printf "%.1f", $1 + $2 }') s CPU"
    echo "$suite $name $wall $user $system" >>"$work/times"
    case " 0 ${allowed_status:-} " in
    *" $status "*) ;;
    *) exit 1 ;;
    esac
    # Compiler, linker, CMake, apt, lintian and appstreamcli warnings alike;
    # not those of the distribution's own install scripts about its packages
    # (update-alternatives misses manual pages of ImageMagick on Debian 13).
    if grep -v '^update-alternatives: ' "$log" | grep -n -i -E 'warning|^W: '; then
        echo "$name: warnings in the output (above)" >&2
        exit 1
    fi
}

# A clone from a bundle begins as an empty repository, and git would give
# hints on naming its first branch, which a clone from a server does not.
clone="git -c init.defaultBranch=main clone -q /tmp/tarvosian.bundle tarvosian && cd tarvosian"

# The README's commands, taken from the README of the commit checked.
readme=$(git show HEAD:README.md)
readme_command() { echo "$readme" | sed -n "s#^    \($1.*\)\$#\1#p" | head -n 1; }
build_command=$(readme_command 'cmake -S \. -B build ')
test_packages=$(echo "$readme" | sed -n 's/.*`sudo apt-get install \(pkg-config [^`]*\)`.*/\1/p')
system_install=$(readme_command 'sudo cmake --install build')
system_uninstall=$(readme_command 'sudo /usr/local/share/tarvosian/uninstall')
user_install=$(readme_command 'cmake --install build .*--prefix ~/\.local')
user_uninstall=$(readme_command '~/\.local/share/tarvosian/uninstall')
for command in build_command test_packages system_install system_uninstall user_install user_uninstall; do
    [ -n "$(eval echo "\$$command")" ] || { echo "No $command found in the README" >&2; exit 1; }
done
# The program itself takes keys from a pipe here: a roll, then quit.
build_command=$(echo "$build_command" | sed 's|&& \./build/tarvosian$|\&\& printf e/ \| ./build/tarvosian >/dev/null|')
# The user's steps need no password: as root, sudo is the command itself.
as_root() { echo "$1" | sed 's/sudo //g'; }

step() {
    case $1 in
    build)
        run newcomer 0002 "clone" "$clone"
        run newcomer 0002 "build and run" "cd tarvosian && $build_command"
        # Every folder there was before the installations, to compare with
        # what is left after both are uninstalled.
        folders="find /usr/local /home/newcomer/.local -type d 2>/dev/null | sort"
        chroot "$root" sh -c "$folders" >"$work/folders-before"
        run root 0022 "install (system)" "cd /home/newcomer/tarvosian && $(as_root "$system_install")"
        run newcomer 0002 "install (user)" "cd tarvosian && $user_install && ~/.local/bin/tarvosian </dev/null >/dev/null"
        run newcomer 0002 "uninstall (user)" "cd tarvosian && $user_uninstall"
        run root 0022 "uninstall (system)" "cd /home/newcomer/tarvosian && $(as_root "$system_uninstall")"
        chroot "$root" sh -c "$folders" >"$work/folders-after"
        if ! diff "$work/folders-before" "$work/folders-after"; then
            echo "The uninstalls left folders behind (>) or removed some (<)" >&2
            exit 1
        fi
        if chroot "$root" sh -c 'find /usr/local /home/newcomer/.local -name "*tarvosian*" 2>/dev/null' | grep .; then
            echo "The uninstalls left files behind" >&2
            exit 1
        fi
        echo "both installed, both uninstalled, nothing left"
        ;;
    tests)
        run newcomer 0002 "clone" "$clone"
        run root 0022 "the test packages" DEBIAN_FRONTEND=noninteractive apt-get install -y $test_packages
        run newcomer 0002 "tests" "cd tarvosian && ./scripts/test.sh"
        ;;
    package)
        run root 0022 "package (root)" "$clone && ./scripts/package.sh"
        run newcomer 0002 "package (user)" "$clone && ./scripts/package.sh"
        user_deb=$(ls "$root"/home/newcomer/tarvosian/build-package/*.deb)
        root_deb=$(ls "$root"/root/tarvosian/build-package/*.deb)
        sha256sum "$user_deb" "$root_deb" | sed "s|$root||"
        cmp -s "$user_deb" "$root_deb" || { echo "The two packages differ" >&2; exit 1; }
        echo "the same package from both clones"
        ;;
    linux-console)
        # 77: QEMU cannot run here, said with the reason.
        allowed_status=77
        run root 0022 "$1.sh" "$clone && ./scripts/$1.sh"
        allowed_status=""
        ;;
    check)
        # The fuzzing is the host's to do at length: here it shows that the
        # fuzz targets build and run.
        run root 0022 "$1.sh" "$clone && FUZZ_SECONDS=10 ./scripts/$1.sh"
        ;;
    windows)
        # Its faults are the host's run to try: here the script shows it
        # builds and tests on this release.
        run root 0022 "$1.sh" "$clone && TARVOSIAN_SKIP_MUTANTS=1 ./scripts/$1.sh"
        ;;
    web)
        # As windows; 77: the release's Node.js is too old for the browser
        # tests (Debian 12's 18), said with the reason, the site built.
        allowed_status=77
        run root 0022 "$1.sh" "$clone && TARVOSIAN_SKIP_MUTANTS=1 ./scripts/$1.sh"
        allowed_status=""
        ;;
    *)
        run root 0022 "$1.sh" "$clone && ./scripts/$1.sh"
        ;;
    esac
}

node_ca=""
node_env=""
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -r "$NODE_EXTRA_CA_CERTS" ]; then
    node_ca=$NODE_EXTRA_CA_CERTS
    node_env=NODE_EXTRA_CA_CERTS=/etc/ssl/node-extra-ca.pem
fi

[ $# -gt 0 ] || set -- trixie
failed=""
first_suite=$1
for suite in "$@"; do
    suite_steps=$steps
    if [ "$suite" != "$first_suite" ] && [ "$later_steps" != "$steps" ]; then
        suite_steps=$later_steps
        echo "==== Debian $suite (on $cores cores:$suite_steps; the others ran on Debian $first_suite)"
    else
        echo "==== Debian $suite"
    fi
    started=$(date +%s)
    sources="deb $mirror $suite main
deb $mirror $suite-updates main"
    [ -z "$security" ] || sources="$sources
deb $security $suite-security main"
    base=$work/$suite/base
    mkdir -p "$work/$suite/archives/partial"
    # Recommended packages are installed, as apt does on a fresh system, and
    # apt's package lists are kept, as an installed system has them.
    echo "$sources" | mmdebstrap --quiet --mode=root --variant=minbase \
        --aptopt='APT::Install-Recommends "true"' --skip=cleanup/apt/lists \
        --include=git,build-essential,cmake \
        "$suite" "$base" - 2>&1 | hide_mirror
    cp -L /etc/resolv.conf "$base/etc/resolv.conf"
    # No services are started in a chroot: packages that bring one are told
    # so, as Debian's chroots do, rather than warning that there is no init.
    printf '#!/bin/sh\nexit 101\n' >"$base/usr/sbin/policy-rc.d"
    chmod 0755 "$base/usr/sbin/policy-rc.d"
    # Where this machine reaches npm's registry through certificates of its
    # own (NODE_EXTRA_CA_CERTS), npm in the chroot is given the same.
    if [ -n "$node_ca" ]; then
        cp "$node_ca" "$base/etc/ssl/node-extra-ca.pem"
        chmod 0644 "$base/etc/ssl/node-extra-ca.pem"
    fi
    echo 'newcomer:x:1000:1000:A newcomer:/home/newcomer:/bin/sh' >>"$base/etc/passwd"
    echo 'newcomer:x:1000:' >>"$base/etc/group"
    mkdir -m 0755 "$base/home/newcomer"
    chown 1000:1000 "$base/home/newcomer"
    cp "$work/tarvosian.bundle" "$base/tmp/tarvosian.bundle"
    chmod 0644 "$base/tmp/tarvosian.bundle"
    echo "-- the chroot: $(($(date +%s) - started)) s"
    suite_failed=""
    for step_name in $suite_steps; do
        echo "=== Debian $suite: $step_name"
        step_started=$(date +%s)
        fresh_system "$step_name"
        # In a subshell of its own, so that a failing step still lets the
        # others run and every failure shows in one run; waited for rather
        # than tested, which would switch off set -e inside it.
        (step "$step_name") &
        wait $! || suite_failed="$suite_failed $step_name"
        end_system
        echo "=== Debian $suite: $step_name took $(($(date +%s) - step_started)) s"
    done
    if [ -n "$suite_failed" ]; then
        echo "==== Debian $suite FAILED in $(($(date +%s) - started)) s:$suite_failed"
        failed="$failed $suite ($suite_failed )"
    else
        echo "==== Debian $suite passed in $(($(date +%s) - started)) s"
    fi
    rm -rf "$base" "$work/$suite/archives"
done
echo "==== times (wall, user, system in s)"
cat "$work/times"
if [ -n "$failed" ]; then
    echo "FAILED:$failed" >&2
    exit 1
fi
