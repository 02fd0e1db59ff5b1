#!/usr/bin/env bash
# Strong scaling of qreg-ensemble over MPI ranks: one fixed ensemble (60
# realisations of the 16-qubit Fourier transform with detuning and couplings
# at three detunings, about 0.4 s a realisation on one core) on 1, 2, 4, 8 and
# 15 ranks, one thread each, with rank 0 computing as well and with rank 0
# only serving. Prints a markdown table of wall-clock times (mpiexec start-up
# included) and speed-ups against one rank, the start-up of P ranks alone (a
# run of one trivial realisation) and the speed-up without it, and checks
# that every table is the same bytes.
#
#   bench/ensemble/scaling.sh
#
# RANKS (default "1 2 4 8 15"), REALISATIONS (default 60), JOBS (build jobs,
# default 8) and MPIEXEC_FLAGS (default "--bind-to none --oversubscribe
# --allow-run-as-root", for Open MPI) change the run. Unbound ranks move away
# from cores that other work keeps busy; on a machine of its own,
# "--bind-to core" is the usual choice. Not run in CI: run it on a quiet
# machine (the load average is printed before and after).
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$(pwd)

build=${BUILD:-build-bench-ensemble}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQREG_MPI=ON -DQREG_BUILD_TESTS=OFF \
    -DQREG_BUILD_EXAMPLES=OFF -DQREG_INSTALL=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target qreg-ensemble >/dev/null
program=$source_dir/$build/qreg-ensemble

read -r -a ranks <<<"${RANKS:-1 2 4 8 15}"
read -r -a flags <<<"${MPIEXEC_FLAGS:---bind-to none --oversubscribe --allow-run-as-root}"
realisations=${REALISATIONS:-60}
arguments=(imperfections --qubits 16 --detuning 1e-3,2e-3,4e-3 --coupling 1e-3 --width 4
           --realisations "$realisations" --seed 1 --quiet)
# One thread per rank, whatever the library's threading does.
export OMP_NUM_THREADS=1
export OMPI_MCA_btl_vader_single_copy_mechanism=none

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

load() { cut -d' ' -f1-3 /proc/loadavg; }
calc() { awk "BEGIN { print $1 }"; }
seconds() {  # seconds NAME COMMAND...: wall-clock seconds of one run, table in NAME.tsv
    local name=$1
    shift
    rm -f "$name.tsv" "$name.tsv.journal"
    local start end
    start=$(date +%s.%N)
    "$@" --out "$name.tsv" >/dev/null
    end=$(date +%s.%N)
    calc "$end - $start"
}

echo "# qreg-ensemble scaling"
echo
echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "- CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(getconf _NPROCESSORS_ONLN) cores"
echo "- ensemble: qreg-ensemble ${arguments[*]}"
echo "- launcher: mpiexec ${flags[*]} -np P, OMP_NUM_THREADS=1"
echo "- load average before: $(load)"
echo

# The start-up of P ranks alone: a run of one trivial realisation.
startup() {
    seconds startup mpiexec "${flags[@]}" -np "$1" "$program" noise --qubits 1 --noise 0 \
        --realisations 1 --quiet
}

serial=$(seconds serial "$program" "${arguments[@]}")
echo "| ranks | rank 0 | seconds | speed-up | efficiency | start-up | speed-up without start-up |"
echo "|---:|---|---:|---:|---:|---:|---:|"
printf "| serial (no mpiexec) | computes | %.2f | | | | |\n" "$serial"
base=""
baseWork=""
for np in "${ranks[@]}"; do
    for role in computes serves; do
        if [ "$role" = serves ]; then
            [ "$np" -gt 1 ] || continue
            extra=(--dedicated-root)
        else
            extra=()
        fi
        name="np$np-$role"
        time=$(seconds "$name" mpiexec "${flags[@]}" -np "$np" "$program" "${arguments[@]}" "${extra[@]}")
        cmp -s serial.tsv "$name.tsv" || { echo "table of $name differs from the serial one" >&2; exit 1; }
        start=$(startup "$np")
        work=$(calc "$time - $start")
        [ -n "$base" ] || base=$time
        [ -n "$baseWork" ] || baseWork=$work
        speedup=$(calc "$base / $time")
        efficiency=$(calc "100 * $speedup / $np")
        printf "| %d | %s | %.2f | %.2f | %.0f %% | %.2f | %.2f |\n" "$np" "$role" "$time" \
            "$speedup" "$efficiency" "$start" "$(calc "$baseWork / $work")"
    done
done
echo
echo "- load average after: $(load)"
echo "- every table is the same bytes as the serial run's"
