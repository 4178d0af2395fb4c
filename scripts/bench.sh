#!/bin/sh
# Builds in Release and prints the benchmark table (about a minute).
set -eu
cd "$(dirname "$0")/.."
extra_packages="strace libbenchmark-dev"
. scripts/lib/needs.sh

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr)"
build-bench/bench/tarvosian_bench --benchmark_min_time=0.2
