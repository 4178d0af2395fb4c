#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 60). The corpus grows in build-fuzz/corpus; a finding stops with its input.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
extra_packages=""
. scripts/lib/clang-needs.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null
for target in key_decoder_fuzz program_fuzz; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    # A few keys to start from: rolls, the modifier, sequences, UTF-8.
    printf '\001e+-/' > "$corpus/seed-keys"
    printf '\001\033[A\033OP\033[1;5A\033e\303\251\033' > "$corpus/seed-sequences"
    printf '\000eeeeq1,,--++' > "$corpus/seed-pipe"
    echo "fuzzing $target for $seconds s"
    log=build-fuzz/$target.log
    if ! "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/ "$corpus" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "$target found a fault; the input is in build-fuzz/" >&2
        exit 1
    fi
    grep -E '^Done|exec_per_sec|new_units' "$log"
done
