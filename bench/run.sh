#!/usr/bin/env bash
# Builds the benchmarks in Release mode and runs every one of them.
#   bench/run.sh [extra Google Benchmark flags, e.g. --benchmark_filter=fourier]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQREG_BUILD_BENCH=ON \
    -DQREG_BUILD_TESTS=OFF -DQREG_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
for program in build-bench/bench/*/bench_*; do
    [ -x "$program" ] || continue
    echo "=== $(basename "$program") ==="
    "$program" "$@"
done
