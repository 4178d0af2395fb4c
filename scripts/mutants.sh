#!/bin/sh
# Mutation check of the tests: applies each single-line fault of
# scripts/mutants.txt alone, rebuilds, and runs the tests without the long
# ones. Every fault must make a test fail; the script fails when the suite
# passes with one applied, or when a fault no longer applies or builds.
#
#     scripts/mutants.sh [NUMBER...]    all faults, or only those numbered
#
# The faults go into private copies of the sources (the tracked files and
# those not yet added, as they are now) in build-mutants/, never into the
# checkout. Each copy keeps its build folder between faults and between runs,
# so a fault costs one file's rebuild and the relinks. MUTANT_COPIES copies
# (default 2) take turns with the faults side by side, sharing MUTANT_JOBS
# (default: the cores) for their builds and tests.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib/needs.sh
started=$(date +%s)
list=scripts/mutants.txt
work=$PWD/build-mutants
copies=${MUTANT_COPIES:-2}
jobs=${MUTANT_JOBS:-$jobs}
per_copy=$((jobs / copies > 0 ? jobs / copies : 1))

# Reads the fault list. With mode=list it prints "number<TAB>file<TAB>why"
# for each fault; with mode=apply it writes the source of fault number
# `fault` (under MUTANT_ROOT) with the fault in it to that file's name plus
# ".mutant". Lines are compared without their leading and trailing blanks;
# the faulty line keeps the indentation of the line it replaces, and an
# empty "now:" removes the line.
fault_awk='
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
function indent(s) { match(s, /^[ \t]*/); return RLENGTH }
/^[ \t]*#/ { next }
/^[ \t]*$/ { in_block = 0; next }
{
    if (!in_block) { count++; in_block = 1; start[count] = FNR }
    colon = index($0, ":")
    key = colon > 0 ? trim(substr($0, 1, colon - 1)) : ""
    if (key !~ /^(file|why|in|was|now)$/) {
        errors = errors sprintf("%s:%d: not \"file:\", \"why:\", \"in:\", \"was:\" or \"now:\": %s\n", FILENAME, FNR, $0)
        next
    }
    if ((count, key) in field) errors = errors sprintf("%s:%d: a second \"%s:\"\n", FILENAME, FNR, key)
    field[count, key] = trim(substr($0, colon + 1))
}
END {
    for (i = 1; i <= count; i++) {
        split("file why was now", needed, " ")
        for (n = 1; n <= 4; n++) {
            if (!((i, needed[n]) in field)) {
                errors = errors sprintf("%s:%d: the fault has no \"%s:\"\n", FILENAME, start[i], needed[n])
            }
        }
        if (field[i, "was"] == field[i, "now"]) errors = errors sprintf("%s:%d: the fault changes nothing\n", FILENAME, start[i])
    }
    if (errors != "") { printf "%s", errors > "/dev/stderr"; exit 2 }
    if (mode == "list") {
        for (i = 1; i <= count; i++) printf "%d\t%s\t%s\n", i, field[i, "file"], field[i, "why"]
        exit 0
    }
    if (fault < 1 || fault > count) { print "there is no fault " fault > "/dev/stderr"; exit 2 }
    path = ENVIRON["MUTANT_ROOT"] "/" field[fault, "file"]
    lines = 0
    while ((getline text < path) > 0) line[++lines] = text
    close(path)
    if (lines == 0) { print "does not apply: there is no " field[fault, "file"]; exit 3 }
    first = 1
    last = lines
    if ((fault, "in") in field) {
        # The fault lies in the block the "in:" line opens: up to the next
        # line indented no deeper than it.
        anchors = 0
        for (j = 1; j <= lines; j++) if (trim(line[j]) == field[fault, "in"]) { anchors++; anchor = j }
        if (anchors != 1) { printf "does not apply: its \"in:\" line is there %d times\n", anchors; exit 3 }
        first = anchor + 1
        for (j = first; j <= lines; j++) {
            if (trim(line[j]) != "" && indent(line[j]) <= indent(line[anchor])) { last = j - 1; break }
        }
    }
    matches = 0
    for (j = first; j <= last; j++) if (trim(line[j]) == field[fault, "was"]) { matches++; at = j }
    if (matches != 1) { printf "does not apply: its \"was:\" line is there %d times\n", matches; exit 3 }
    out = path ".mutant"
    for (j = 1; j <= lines; j++) {
        if (j != at) print line[j] > out
        else if (field[fault, "now"] != "") print substr(line[j], 1, indent(line[j])) field[fault, "now"] > out
    }
    close(out)
}'

faults=$(awk -v mode=list "$fault_awk" "$list")
[ -n "$faults" ] || { echo "$list holds no fault" >&2; exit 1; }
chosen=${*:-$(echo "$faults" | cut -f1)}
for number in $chosen; do
    echo "$faults" | cut -f1 | grep -qx "$number" || { echo "$list has no fault $number" >&2; exit 1; }
done

# Brings a copy up to the sources as they are now: only files that differ
# are written, so that the build stays incremental.
sync_copy() {
    copy=$1
    mkdir -p "$copy"
    git ls-files -co --exclude-standard | while IFS= read -r file; do
        [ -f "$file" ] || continue  # deleted, not yet committed
        if ! cmp -s "$file" "$copy/$file"; then
            mkdir -p "$copy/$(dirname "$file")"
            cp "$file" "$copy/$file"
        fi
    done
    # Files that are gone from the sources go from the copy as well.
    git ls-files -co --exclude-standard | sort >"$copy.files"
    (cd "$copy" && find . -path ./build-tests -prune -o -type f -print | sed 's|^\./||' | sort) |
        comm -13 "$copy.files" - | while IFS= read -r file; do rm -f "$copy/$file"; done
    rm -f "$copy.files"
}

# The tests preset, without link-time optimisation (quicker relinks) and
# without warnings as errors (a fault may leave a variable unused).
# Builds a copy with $2 jobs (default: its share).
build_copy() {
    copy=$1
    if [ ! -f "$copy/build-tests/CMakeCache.txt" ]; then
        (cd "$copy" && cmake --preset tests -DTARVOSIAN_LTO=OFF -DTARVOSIAN_WERROR=OFF >/dev/null)
    fi
    cmake --build "$copy/build-tests" -j "${2:-$per_copy}"
}

run_tests() {
    ctest --test-dir "$1/build-tests" -LE long -j "$per_copy" --timeout 120 --stop-on-failure --output-on-failure
}

# The first test that failed, from a ctest log.
failed_test() {
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Failed\|Timeout\|SEGFAULT\|Subprocess aborted\|Exception\|Not Run\).*/\1/p' "$1" |
        head -n 1
}

# One copy: its share of the faults, each applied, built, tested and taken
# out again; one result line a fault in results/.
worker() {
    copy=$work/copy-$1
    turn=0
    for number in $chosen; do
        turn=$((turn + 1))
        [ $(((turn - 1) % copies + 1)) = "$1" ] || continue
        file=$(echo "$faults" | awk -F '\t' -v n="$number" '$1 == n { print $2 }')
        log=$work/logs/$number.log
        if ! message=$(MUTANT_ROOT=$copy awk -v mode=apply -v fault="$number" "$fault_awk" "$list" 2>&1); then
            echo "does not apply	${message#does not apply: }" >"$work/results/$number"
            continue
        fi
        mv "$copy/$file" "$copy/$file.original"
        mv "$copy/$file.mutant" "$copy/$file"
        if ! build_copy "$copy" >"$log" 2>&1; then
            result="does not build	see build-mutants/logs/$number.log"
        elif run_tests "$copy" >>"$log" 2>&1; then
            result="SURVIVED	"
        else
            result="caught	by $(failed_test "$log")"
        fi
        # Newer than what the fault built, so the next build compiles it again.
        mv "$copy/$file.original" "$copy/$file"
        touch "$copy/$file"
        echo "$result" >"$work/results/$number"
    done
}

rm -rf "$work/results" "$work/logs"
mkdir -p "$work/results" "$work/logs"
echo "== the sources into build-mutants/ (copies: $copies), the tests without a fault in each"
copy_number=1
while [ "$copy_number" -le "$copies" ]; do
    copy=$work/copy-$copy_number
    sync_copy "$copy"
    # The copies are built one after another, so each with all the jobs.
    if ! { build_copy "$copy" "$jobs" && run_tests "$copy"; } >"$work/logs/copy-$copy_number.log" 2>&1; then
        tail -n 40 "$work/logs/copy-$copy_number.log"
        echo "The suite fails without any fault (build-mutants/logs/copy-$copy_number.log): mend that first." >&2
        exit 1
    fi
    copy_number=$((copy_number + 1))
done

echo "== faults, one at a time: $(echo "$chosen" | wc -w)"
copy_number=1
while [ "$copy_number" -le "$copies" ]; do
    worker "$copy_number" &
    copy_number=$((copy_number + 1))
done
wait

missed=0
for number in $chosen; do
    why=$(echo "$faults" | awk -F '\t' -v n="$number" '$1 == n { print $2 ": " $3 }')
    result=$(cat "$work/results/$number" 2>/dev/null || echo "not run	")
    printf '%3d  %-15s %s\n' "$number" "${result%%	*}" "$why"
    detail=${result#*	}
    [ -z "$detail" ] || printf '     %-15s %s\n' "" "$detail"
    case $result in caught*) ;; *) missed=$((missed + 1)) ;; esac
done
echo "mutants.sh took $(($(date +%s) - started)) s"
if [ "$missed" -gt 0 ]; then
    echo "$missed of $(echo "$chosen" | wc -w) faults were not caught." >&2
    exit 1
fi
echo "Every fault was caught."
