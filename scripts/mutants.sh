#!/bin/sh
# Mutation check of the tests: applies each fault of scripts/mutants/ alone to
# a private copy of the sources, rebuilds, and runs the tests. Every fault must
# make a test fail: the script fails when the tests pass with one in, or when
# one no longer applies or builds.
#
#     scripts/mutants.sh [NAME...]
#     scripts/mutants.sh --room ROOM [--build COMMAND --test COMMAND]... [NAME...]
#
# A fault is scripts/mutants/<room>-<short-name>.patch: a unified diff from the
# top of the checkout that git apply takes, whose header (the text before its
# first "diff --git" line) says what goes wrong. NAME is a fault's file name,
# with or without ".patch".
#
# A fault is tried in stages, each a build and a test, until a test fails.
# Without --build the stages are the tests preset's: first the tests of the
# layers alone (a few links, a second of tests: most faults end there), then
# the whole build and the other tests but the long ones. Without --room every
# room runs but windows and web, which need a build and tests of their own:
# scripts/windows.sh and scripts/web.sh run them with --room and their
# commands. Each --build starts a stage, and the --test after it is its test.
# The commands run in the copy's folder under sh, with MUTANT_JOBS (the copy's
# share of the cores) and MUTANT_CHECKOUT (the checkout's folder) set.
#
# The copies (the tracked files and those not yet added, as they are now) live
# in build-mutants/, never in the checkout, and keep their build folders
# between faults and between runs, so a fault costs its files' rebuild and the
# relinks. The copies run side by side, one for every four cores (at most
# four), each taking the next fault that is left, and share the cores for
# their builds and tests; MUTANT_COPIES and MUTANT_JOBS (all cores together)
# change that.
set -eu
cd "$(dirname "$0")/.."
started=$(date +%s)
top=$PWD

room=""
stages=0
while [ $# -gt 0 ]; do
    case $1 in
        --room)
            room=$2
            shift 2
            ;;
        --build)
            stages=$((stages + 1))
            eval "stage_build_$stages=\$2"
            eval "stage_test_$stages=true"
            shift 2
            ;;
        --test)
            [ "$stages" -gt 0 ] || { echo "mutants.sh: --test comes after its --build" >&2; exit 2; }
            eval "stage_test_$stages=\$2"
            shift 2
            ;;
        --) shift; break ;;
        -*) echo "mutants.sh: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
if [ "$stages" = 0 ]; then
    # The tests preset without link-time optimisation (quicker relinks),
    # without debug information and with less optimisation (each fault
    # compiles a dozen files and links as many tests: a third quicker), and
    # without warnings as errors (a fault may leave a variable unused).
    stages=2
    stage_build_1='cmake --preset tests -DTARVOSIAN_LTO=OFF -DTARVOSIAN_WERROR=OFF \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" >/dev/null &&
        cmake --build build-tests -j "$MUTANT_JOBS" --target layer_tests'
    stage_test_1='ctest --test-dir build-tests -L layer -j "$MUTANT_JOBS" --timeout 120 --stop-on-failure --output-on-failure'
    stage_build_2='cmake --build build-tests -j "$MUTANT_JOBS"'
    stage_test_2='ctest --test-dir build-tests -LE "long|layer" -j "$MUTANT_JOBS" --timeout 120 --stop-on-failure --output-on-failure'
fi
# Rooms whose faults the tests preset cannot show.
own_build_rooms="windows web"
# A room of its own comes from a script that has installed what its build
# and its tests need.
[ -z "$room" ] || test_packages=no
. scripts/lib/needs.sh

# The faults of this run, by name.
faults=""
for patch in scripts/mutants/*.patch; do
    [ -f "$patch" ] || continue
    name=$(basename "$patch" .patch)
    case " $own_build_rooms " in
        *" ${name%%-*} "*) [ "${name%%-*}" = "$room" ] || continue ;;
        *) [ -z "$room" ] || [ "${name%%-*}" = "$room" ] || continue ;;
    esac
    faults="$faults $name"
done
if [ $# -gt 0 ]; then
    chosen=""
    for name in "$@"; do
        name=$(basename "$name" .patch)
        if [ ! -f "scripts/mutants/$name.patch" ]; then
            echo "mutants.sh: there is no scripts/mutants/$name.patch" >&2
            exit 1
        fi
        case " $faults " in
            *" $name "*) chosen="$chosen $name" ;;
            *)
                echo "mutants.sh: $name is of the room ${name%%-*}, which runs with --room ${name%%-*}" \
                    "(from scripts/${name%%-*}.sh)" >&2
                exit 1
                ;;
        esac
    done
else
    chosen=$faults
fi
count=$(echo "$chosen" | wc -w)
[ "$count" -gt 0 ] || { echo "mutants.sh: no fault for room ${room:-other than $own_build_rooms}" >&2; exit 1; }
# A fault says what goes wrong, and changes something.
for name in $chosen; do
    patch=scripts/mutants/$name.patch
    if ! sed '/^diff --git /,$d' "$patch" | grep -q '[^[:space:]]'; then
        echo "mutants.sh: $patch says nothing before its diff of what goes wrong" >&2
        exit 1
    fi
    if ! grep -q '^diff --git ' "$patch" || ! grep -q '^@@ ' "$patch"; then
        echo "mutants.sh: $patch holds no diff" >&2
        exit 1
    fi
done

cores=$(nproc 2>/dev/null || echo 2)
copies=${MUTANT_COPIES:-$((cores / 4))}
[ "$copies" -ge 1 ] || copies=1
[ "$copies" -le 4 ] || copies=4
[ "$copies" -le "$count" ] || copies=$count
jobs=${MUTANT_JOBS:-$cores}
per_copy=$((jobs / copies > 0 ? jobs / copies : 1))
work=$top/build-mutants${room:+/$room}

# What a fault says goes wrong: its header, on one line.
why_of() {
    sed '/^diff --git /,$d' "scripts/mutants/$1.patch" | tr '\n' ' ' | sed 's/[[:space:]]*$//; s/[[:space:]][[:space:]]*/ /g'
}

# Brings a copy up to the sources as they are now: only files that differ are
# written, so that the build stays incremental. The copy is a git repository
# of its own only so that git apply takes its folder as the top.
sync_copy() {
    copy=$1
    mkdir -p "$copy"
    [ -d "$copy/.git" ] || git init -q "$copy"
    git ls-files -co --exclude-standard | while IFS= read -r file; do
        [ -f "$file" ] || continue # deleted, not yet committed
        if ! cmp -s "$file" "$copy/$file"; then
            mkdir -p "$copy/$(dirname "$file")"
            cp "$file" "$copy/$file"
        fi
    done
    # Files that are gone from the sources go from the copy as well.
    git ls-files -co --exclude-standard | sort >"$copy.files"
    (cd "$copy" && find . \( -path ./.git -o -path './build-*' -o -path ./web/node_modules \) -prune -o \
        -type f -print | sed 's|^\./||' | sort) |
        comm -13 "$copy.files" - | while IFS= read -r file; do rm -f "$copy/$file"; done
    rm -f "$copy.files"
}

in_copy() {
    (cd "$1" && MUTANT_JOBS=$per_copy MUTANT_CHECKOUT=$top sh -c "$2")
}

# The first test that failed, from a ctest log or from node's test runner.
failed_test() {
    sed -n -e 's/^[[:space:]]*[0-9]* - \(.*\) (\(Failed\|Timeout\|SEGFAULT\|Subprocess aborted\|Exception\|Not Run\).*/\1/p' \
        -e 's/^[[:space:]]*✖ \(.*\) ([0-9.]*ms)$/\1/p' "$1" | head -n 1
}

# The stages on a copy, into a log: prints "does not build", "caught" or
# "SURVIVED", a tab, and what to know about it.
run_stages() {
    copy=$1
    log=$2
    stage=1
    while [ "$stage" -le "$stages" ]; do
        eval "build=\$stage_build_$stage"
        eval "test=\$stage_test_$stage"
        echo "== stage $stage: build" >>"$log"
        if ! in_copy "$copy" "$build" >>"$log" 2>&1; then
            echo "does not build	see ${log#"$top"/}"
            return
        fi
        echo "== stage $stage: test" >>"$log"
        if ! in_copy "$copy" "$test" >>"$log" 2>&1; then
            if [ "$stages" -gt 1 ]; then
                echo "caught	by $(failed_test "$log") (stage $stage)"
            else
                echo "caught	by $(failed_test "$log")"
            fi
            return
        fi
        stage=$((stage + 1))
    done
    echo "SURVIVED	"
}

# One copy: takes the next fault nobody has taken yet, applies it, builds,
# tests and takes it out again, until none is left; one result line a fault
# in results/.
worker() {
    copy=$work/copy-$1
    for name in $chosen; do
        mkdir "$work/taken/$name" 2>/dev/null || continue
        patch=$top/scripts/mutants/$name.patch
        log=$work/logs/$name.log
        if ! (cd "$copy" && git apply "$patch") >"$log" 2>&1; then
            echo "does not apply	$(head -n 1 "$log")" >"$work/results/$name"
            continue
        fi
        result=$(run_stages "$copy" "$log")
        # Written anew, so newer than what the fault built: the next build
        # compiles them again.
        if ! (cd "$copy" && git apply -R "$patch") >>"$log" 2>&1; then
            sync_copy "$copy"
        fi
        echo "$result" >"$work/results/$name"
    done
}

# A copy brought up to the sources, built and tested without a fault.
prepare_copy() {
    copy=$work/copy-$1
    log=$work/logs/copy-$1.log
    sync_copy "$copy"
    case $(run_stages "$copy" "$log") in
        SURVIVED*) touch "$work/ready-$1" ;;
    esac
}

rm -rf "$work/results" "$work/logs" "$work/taken" "$work"/ready-*
mkdir -p "$work/results" "$work/logs" "$work/taken"
echo "== the sources into ${work#"$top"/}/ (copies: $copies, $per_copy jobs each), the tests without a fault in each"
copy_number=1
while [ "$copy_number" -le "$copies" ]; do
    prepare_copy "$copy_number" &
    copy_number=$((copy_number + 1))
done
wait
copy_number=1
while [ "$copy_number" -le "$copies" ]; do
    if [ ! -f "$work/ready-$copy_number" ]; then
        tail -n 40 "$work/logs/copy-$copy_number.log"
        echo "The tests fail without any fault (${work#"$top"/}/logs/copy-$copy_number.log): mend that first." >&2
        exit 1
    fi
    copy_number=$((copy_number + 1))
done
echo "   ready after $(($(date +%s) - started)) s"

echo "== faults, one at a time: $count"
copy_number=1
while [ "$copy_number" -le "$copies" ]; do
    worker "$copy_number" &
    copy_number=$((copy_number + 1))
done
wait

missed=0
for name in $chosen; do
    result=$(cat "$work/results/$name" 2>/dev/null || echo "not run	")
    printf '%-15s %s: %s\n' "${result%%	*}" "$name" "$(why_of "$name")"
    detail=${result#*	}
    [ -z "$detail" ] || printf '%-15s %s\n' "" "$detail"
    case $result in caught*) ;; *) missed=$((missed + 1)) ;; esac
done
echo "mutants.sh took $(($(date +%s) - started)) s"
if [ "$missed" -gt 0 ]; then
    echo "$missed of $count faults were not caught." >&2
    exit 1
fi
echo "Every fault was caught: $count."
