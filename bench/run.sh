#!/usr/bin/env bash
# Builds the benchmarks in Release mode, runs every benchmark program and
# makes the performance page of them: the date, the machine and the ratio
# tables, in markdown. Two parts, in one go:
#   - the quiet machine: every program but bench_busy, and qreg-ensemble
#     under mpirun with one rank per core, the default thread count against
#     OMP_NUM_THREADS=1;
#   - the busy machine: bench_busy while one bounded spinning process per
#     core runs beside it (started and stopped here), the default thread
#     count against one thread.
#
#   bench/run.sh [--write] [--quiet-only | --busy-only] [Google Benchmark flags,
#                e.g. --benchmark_filter=fourier]
#
# JOBS sets the parallel build jobs (default: every core). The whole run takes
# about 17 minutes on a 15-core machine (the mpirun table and the busy part
# under a minute each).
#
# The page goes to standard output, or with --write to docs/performance.md;
# the programs' own Google Benchmark output goes to standard error. Run it on a
# quiet machine: every ratio compares two timings of the same run, but other
# work on the machine still moves them by 10 to 30 % (the busy part makes its
# own load).
set -euo pipefail
cd "$(dirname "$0")/.."

write=false
quiet=true
busy=true
flags=()
for argument in "$@"; do
    case "$argument" in
        --write) write=true ;;
        --quiet-only) busy=false ;;
        --busy-only) quiet=false ;;
        *) flags+=("$argument") ;;
    esac
done

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQREG_BUILD_BENCH=ON \
    -DQREG_BUILD_TESTS=OFF -DQREG_BUILD_EXAMPLES=OFF -DQREG_INSTALL=OFF >/dev/null
cmake --build build-bench -j "${JOBS:-$(nproc)}" >/dev/null

tables=$(mktemp -d)
spinners=()
stopSpinners() {
    if [ ${#spinners[@]} -gt 0 ]; then kill "${spinners[@]}" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    spinners=()
}
trap 'stopSpinners; rm -rf "$tables"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }
started=$SECONDS

# qreg-ensemble under mpirun, one rank per core: the default thread count
# (the ranks per node from the launcher) against OMP_NUM_THREADS=1, best of
# 3 each, alternating, with the tables compared byte for byte.
ensembleTable() {
    local ranks program=build-bench/qreg-ensemble
    ranks=$(nproc)
    command -v mpirun >/dev/null && [ -x "$program" ] || return 0
    local mpiFlags=(-np "$ranks")
    if [ "$(id -u)" = 0 ]; then mpiFlags+=(--allow-run-as-root); fi
    local arguments=(imperfections --qubits 14 --detuning 1e-3,2e-3,4e-3 --coupling 1e-3 --width 4
                     --realisations 60 --seed 1 --quiet)
    local best1=1e9 bestDefault=1e9 start end seconds round
    for round in 1 2 3; do
        for mode in one default; do
            rm -f "$tables/$mode.tsv" "$tables/$mode.tsv.journal"
            start=$(date +%s.%N)
            if [ "$mode" = one ]; then
                OMP_NUM_THREADS=1 mpirun "${mpiFlags[@]}" "$program" "${arguments[@]}" \
                    --out "$tables/$mode.tsv" >/dev/null
            else
                env -u OMP_NUM_THREADS mpirun "${mpiFlags[@]}" "$program" "${arguments[@]}" \
                    --out "$tables/$mode.tsv" >/dev/null
            fi
            end=$(date +%s.%N)
            seconds=$(awk "BEGIN { print $end - $start }")
            if [ "$mode" = one ]; then
                best1=$(awk "BEGIN { print ($seconds < $best1) ? $seconds : $best1 }")
            else
                bestDefault=$(awk "BEGIN { print ($seconds < $bestDefault) ? $seconds : $bestDefault }")
            fi
        done
    done
    local same=no
    cmp -s "$tables/one.tsv" "$tables/default.tsv" && same=yes
    {
        echo "mpirun -np $ranks qreg-ensemble ${arguments[*]}: the default thread count against"
        echo "OMP_NUM_THREADS=1, best of 3 each (mpirun start-up included)"
        echo
        echo "| OMP_NUM_THREADS=1 s | default s | default / 1 thread | same table |"
        echo "|---:|---:|---:|---|"
        awk "BEGIN { printf \"| %.2f | %.2f | %.2fx | $same |\n\", $best1, $bestDefault, $bestDefault / $best1 }"
        echo
    } >"$tables/ensemble.md"
}

loadBefore=$(load)
programs=()
if $quiet; then
    for program in build-bench/bench/*/bench_*; do
        [ -f "$program" ] && [ -x "$program" ] || continue
        name=$(basename "$program")
        [ "$name" = bench_busy ] && continue
        programs+=("$name")
        echo "=== $name ===" >&2
        # Every program but bench_threads and bench_circuit times one thread
        # (those two set their own counts, 1 to every core, within one run).
        if [ "$name" = bench_threads ] || [ "$name" = bench_circuit ]; then
            "$program" "${flags[@]}" --qreg_tables="$tables/$name.md" >&2
        else
            OMP_NUM_THREADS=1 "$program" "${flags[@]}" --qreg_tables="$tables/$name.md" >&2
        fi
    done
    echo "=== qreg-ensemble under mpirun ===" >&2
    ensembleTable
fi
loadAfter=$(load)

busyLoad=""
if $busy; then
    echo "=== bench_busy, one spinning process per core ===" >&2
    # Each spinner ends by itself after 15 minutes at the latest.
    for _ in $(seq "$(nproc)"); do
        timeout 900 sh -c 'while :; do :; done' &
        spinners+=($!)
    done
    sleep 2
    busyLoad=$(load)
    build-bench/bench/busy/bench_busy "${flags[@]}" --qreg_tables="$tables/bench_busy.md" >&2
    busyLoad="$busyLoad at the start, $(load) at the end"
    stopSpinners
fi
minutes=$(( (SECONDS - started + 30) / 60 ))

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
| build | Release (-O3, -ffp-contract=off), the library's thread pool; one thread except in bench_threads, bench_circuit, bench_busy and the ensemble table |
| load average (1, 5, 15 min) | $loadBefore before the quiet runs, $loadAfter after |
| busy part | ${busyLoad:+$(nproc) spinning processes beside bench_busy; load average }${busyLoad:-(not run)} |
| run time | about $minutes min |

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
    if $quiet; then
        echo "## The quiet machine"
        echo
        for name in "${programs[@]}"; do
            echo "### $name"
            echo
            if [ -s "$tables/$name.md" ]; then
                cat "$tables/$name.md"
            else
                echo "(nothing measured)"
                echo
            fi
        done
        echo "### qreg-ensemble under mpirun"
        echo
        if [ -s "$tables/ensemble.md" ]; then cat "$tables/ensemble.md"; else echo "(no mpirun)"; echo; fi
    fi
    if $busy; then
        echo "## The busy machine"
        echo
        echo "### bench_busy"
        echo
        if [ -s "$tables/bench_busy.md" ]; then cat "$tables/bench_busy.md"; else echo "(nothing measured)"; echo; fi
    fi
}

if $write; then
    mkdir -p docs
    page >docs/performance.md
    echo "wrote docs/performance.md" >&2
else
    page
fi
