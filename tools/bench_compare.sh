#!/bin/sh
# Builds the benchmark programs and prints the project against PyWavelets
# and against the machine's multiply-add peak, all measured in one run on
# one core (tools/bench_compare.py). Usage:
#   tools/bench_compare.sh [ROUNDS] [CORE]
# ROUNDS defaults to 30, CORE (the CPU to pin to) to 1. Timings on a busy
# machine are noisy; compare ratios from one run only.
set -eu
cd "$(dirname "$0")/.."
rounds=${1:-30}
core=${2:-1}
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets="bench_StereoDenoise bench_Analyze"
if grep -q '^WB_GUI:BOOL=ON' "$build/CMakeCache.txt"; then targets="$targets bench_AnalyzeWindow"; fi
if [ -f bench/bench_denoise.cpp ]; then targets="$targets bench_denoise"; fi
for t in $targets; do cmake --build "$build" -j2 --target "$t" >/dev/null; done
exec taskset -c "$core" /usr/bin/python3 tools/bench_compare.py "$build" "$rounds"
