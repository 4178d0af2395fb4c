#!/bin/sh
# scripts/bench.sh: builds in Release and prints the benchmark table (about a
# minute).
#
# scripts/bench.sh COMMIT: the throughput of this tree against COMMIT's
# program, built side by side in Release (COMMIT in a temporary git worktree,
# removed afterwards). Both programs read the same key files with their output
# to a file, pinned to one core (BENCH_CPU, by default the last one), taken
# in turns with the order swapped every pair, BENCH_PAIRS pairs (default 7):
# the time of this tree against COMMIT's is the median of the pairs' ratios,
# with the lowest and the highest. The two programs' last screens must be
# the same, and so must every frame for a mixed key file typed one key at a
# time on a pty: byte for byte, or, where the renderer sends other bytes, as
# the screens a terminal emulator shows.
set -eu
cd "$(dirname "$0")/.."
extra_packages="strace libbenchmark-dev"
. scripts/lib/needs.sh

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr)"
if [ $# -eq 0 ]; then
    build-bench/bench/tarvosian_bench --benchmark_min_time=0.2
    exit 0
fi

base=$(git rev-parse --short "$1^{commit}")
pairs=${BENCH_PAIRS:-7}
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
[ "$pairs" -ge 5 ] || { echo "BENCH_PAIRS: at least 5 pairs" >&2; exit 1; }

work=$(mktemp -d)
cleanup() {
    git worktree remove --force "$work/source" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
git worktree add --detach -q "$work/source" "$base"
cmake -S "$work/source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/build" --target tarvosian -j "$jobs" >/dev/null
old="$work/build/tarvosian"
new="build-bench/tarvosian"

# The key files: the same bytes for both programs. Mixed keys are 50 % rolls
# (either case), 30 % modifier keys and 20 % ignored keys, in a fixed random
# order; none of them quits.
keys() {  # name count kind
    awk -v count="$2" -v kind="$3" 'BEGIN {
        rolls = "12345678qwertyuiasdfghjkzxcvbnmQWERTYUIASDFGHJKZXCVBNM,"
        ignored = "?9.0 _=<>;\t\r"
        srand(1985)
        for (i = 0; i < count; ++i) {
            if (kind == "roll") key = substr("e1,r8Aqz", i % 8 + 1, 1)
            else if (kind == "modifier") key = substr("+-", i % 2 + 1, 1)
            else if (kind == "ignored") key = substr("?9. ", i % 4 + 1, 1)
            else if (kind == "raise") key = "+"
            else {
                pick = rand()
                if (pick < 0.5) key = substr(rolls, int(rand() * length(rolls)) + 1, 1)
                else if (pick < 0.8) key = rand() < 0.5 ? "+" : "-"
                else key = substr(ignored, int(rand() * length(ignored)) + 1, 1)
            }
            printf "%s", key
        }
    }' >"$work/$1.keys"
}
keys mixed 3000000 mixed
keys roll 3000000 roll
keys modifier 3000000 modifier
keys ignored 3000000 ignored
keys raise 16777217 raise
keys typed 20000 mixed

now() { date +%s%N; }
# Seconds for one run, pinned; its output goes to $work/NAME.PROGRAM.out.
run() {  # program name tag
    start=$(now)
    taskset -c "$cpu" "$1" <"$work/$2.keys" >"$work/$2.$3.out"
    echo "$start $(now)" | awk '{ printf "%.4f\n", ($2 - $1) / 1e9 }'
}

same_screen_only=
echo "this tree against $base: time ratio (lower is faster), median [lowest, highest] of $pairs pairs on core $cpu"
for name in mixed roll modifier ignored raise; do
    run "$old" "$name" old >/dev/null  # the key file into the page cache
    : >"$work/pairs"
    pair=0
    while [ "$pair" -lt "$pairs" ]; do
        if [ $((pair % 2)) -eq 0 ]; then
            t_old=$(run "$old" "$name" old)
            t_new=$(run "$new" "$name" new)
        else
            t_new=$(run "$new" "$name" new)
            t_old=$(run "$old" "$name" old)
        fi
        echo "$t_new $t_old" >>"$work/pairs"
        pair=$((pair + 1))
    done
    if ! cmp -s "$work/$name.old.out" "$work/$name.new.out"; then
        build-bench/bench/tarvosian_frames --screen "$work/$name.old.out" >"$work/$name.old.screen"
        build-bench/bench/tarvosian_frames --screen "$work/$name.new.out" >"$work/$name.new.screen"
        if ! cmp -s "$work/$name.old.screen" "$work/$name.new.screen"; then
            echo "$name: the last screen differs from $base's" >&2
            exit 1
        fi
        same_screen_only="$same_screen_only $name"
    fi
    keys_in=$(wc -c <"$work/$name.keys")
    awk -v name="$name" -v keys="$keys_in" '
        { ratio[NR] = $1 / $2; new[NR] = $1; old[NR] = $2 }
        function median(a, n,   i, j, t) {
            for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        END {
            n = NR; m = median(ratio, n)
            printf "%-9s %9d keys: %.3f x [%.3f, %.3f]  this tree %.2f s (%.2f M keys/s), base %.2f s (%.2f M keys/s)\n",
                name, keys, m, ratio[1], ratio[n], median(new, n), keys / median(new, n) / 1e6,
                median(old, n), keys / median(old, n) / 1e6
        }' "$work/pairs"
done
if [ -z "$same_screen_only" ]; then
    echo "last screens: the same bytes as $base's for every key file"
else
    echo "last screens: the same as $base's for every key file, in other bytes for$same_screen_only"
fi

build-bench/bench/tarvosian_frames "$old" "$work/typed.keys" >"$work/typed.old.frames"
build-bench/bench/tarvosian_frames "$new" "$work/typed.keys" >"$work/typed.new.frames"
if cmp -s "$work/typed.old.frames" "$work/typed.new.frames"; then
    echo "frames on a pty: the same $(wc -c <"$work/typed.new.frames") bytes as $base's for $(wc -c <"$work/typed.keys") keys typed one at a time"
    exit 0
fi
build-bench/bench/tarvosian_frames --screens "$old" "$work/typed.keys" >"$work/typed.old.screens"
build-bench/bench/tarvosian_frames --screens "$new" "$work/typed.keys" >"$work/typed.new.screens"
if ! cmp -s "$work/typed.old.screens" "$work/typed.new.screens"; then
    echo "frames on a pty: this tree's leave other screens than $base's" >&2
    exit 1
fi
echo "frames on a pty: the same screen after each of $(wc -c <"$work/typed.keys") keys typed one at a time as $base's, in $(wc -c <"$work/typed.new.frames") bytes against $(wc -c <"$work/typed.old.frames")"
