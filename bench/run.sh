#!/usr/bin/env bash
# Builds the benchmarks in Release mode, runs every benchmark program and
# makes the performance page of them: the date, the machine and the ratio
# tables, in markdown.
#
#   bench/run.sh [--write] [Google Benchmark flags, e.g. --benchmark_filter=fourier]
#
# JOBS sets the parallel build jobs (default: every core).
#
# The page goes to standard output, or with --write to docs/performance.md;
# the programs' own Google Benchmark output goes to standard error. Run it on a
# quiet machine: every ratio compares two timings of the same run, but a busy
# machine still moves them by 10 to 30 %.
set -euo pipefail
cd "$(dirname "$0")/.."

write=false
flags=()
for argument in "$@"; do
    if [ "$argument" = --write ]; then
        write=true
    else
        flags+=("$argument")
    fi
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQREG_BUILD_BENCH=ON \
    -DQREG_BUILD_TESTS=OFF -DQREG_BUILD_EXAMPLES=OFF -DQREG_INSTALL=OFF >/dev/null
cmake --build build-bench -j "${JOBS:-$(nproc)}" >/dev/null

tables=$(mktemp -d)
trap 'rm -rf "$tables"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
loadBefore=$(load)
programs=()
for program in build-bench/bench/*/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    name=$(basename "$program")
    programs+=("$name")
    echo "=== $name ===" >&2
    # Every program but bench_threads times one thread (the threads one sets
    # its own counts, 1 to every core, within one run).
    if [ "$name" = bench_threads ]; then
        "$program" "${flags[@]}" --qreg_tables="$tables/$name.md" >&2
    else
        OMP_NUM_THREADS=1 "$program" "${flags[@]}" --qreg_tables="$tables/$name.md" >&2
    fi
done
loadAfter=$(load)

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build-bench/CMakeCache.txt)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)

page() {
    cat <<EOF
# Performance

Made by \`bench/run.sh --write\`${flags[*]:+ (with \`${flags[*]}\`)}; regenerate it rather than edit it.

| | |
|---|---|
| date | $(date -u +%Y-%m-%d) |
| commit | $(git rev-parse --short HEAD 2>/dev/null || echo unknown) |
| CPU | ${cpu:-unknown} |
| cores | $(nproc) |
| compiler | $("$compiler" --version | head -n 1) |
| build | Release (-O3, -ffp-contract=off), OpenMP; one thread except in bench_threads |
| load average (1, 5, 15 min) | $loadBefore before the runs, $loadAfter after |

Every benchmark runs the optimised library code and the plain literal
version of the same algorithm (\`tests/reference/\`, the oracle of the
differential tests, which give identical bits). *ratio* and *speed-up* are
plain time over optimised time. The *streaming pass* reads every amplitude,
multiplies it by a constant and writes it back, the least any operation on
the whole register can cost; *x stream* is an optimised time in streaming
passes, each pass timed right after a call of the operation on the same
register, so that a change of the machine's load touches both alike.
Benchmark names are \`<operation>/<optimised|plain>/<qubits>\` and
\`streamingPass/<qubits>\`: \`--benchmark_filter\` selects by them.

EOF
    for name in "${programs[@]}"; do
        echo "## $name"
        echo
        if [ -s "$tables/$name.md" ]; then
            cat "$tables/$name.md"
        else
            echo "(nothing measured)"
            echo
        fi
    done
}

if $write; then
    mkdir -p docs
    page >docs/performance.md
    echo "wrote docs/performance.md" >&2
else
    page
fi
