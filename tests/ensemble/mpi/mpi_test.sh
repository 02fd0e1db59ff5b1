#!/usr/bin/env bash
# Ensembles under mpirun against the serial run, byte for byte, and runs
# killed with SIGKILL and resumed. One case per call:
#
#   mpi_test.sh runner NP CHECK         the runner (mpi_ensemble_check): serial
#                                       digest = every rank's digest under -np NP,
#                                       with rank 0 computing and serving only,
#                                       and resuming a journal cut short
#   mpi_test.sh failure NP CHECK        a failing task and mismatched options end
#                                       every rank with the error
#   mpi_test.sh tool NP ENSEMBLE        qreg-ensemble: serial table = table under
#                                       -np NP, for both studies
#   mpi_test.sh kill NP ENSEMBLE        qreg-ensemble killed (every process, SIGKILL)
#                                       after some realisations and resumed, under
#                                       -np NP (0: no mpirun at all): the bytes of
#                                       an uninterrupted run
#
# MPIEXEC names the launcher and MPIEXEC_FLAGS its extra flags (for Open MPI
# in a container: --oversubscribe --allow-run-as-root).
set -euo pipefail
case_name=$1
np=$2
program=$3
mpiexec=${MPIEXEC:-mpiexec}
read -r -a flags <<<"${MPIEXEC_FLAGS:-}"
# Shared-memory transport without cross-process memory attach, which
# containers often forbid.
export OMPI_MCA_btl_vader_single_copy_mechanism=none

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

launch() {  # launch NP COMMAND...: plain for NP = 0, else under mpiexec
    local count=$1
    shift
    if [ "$count" -eq 0 ]; then
        "$@"
    else
        "$mpiexec" "${flags[@]}" -np "$count" "$@"
    fi
}

same() {  # same EXPECTED ACTUAL WHAT
    if ! cmp -s "$1" "$2"; then
        echo "FAIL: $3 differs from the serial run"
        diff "$1" "$2" | head -20 || true
        exit 1
    fi
}

case "$case_name" in
runner)
    "$program" serial serial.digest
    launch "$np" "$program" mpi mpi.digest
    same serial.digest mpi.digest "rank 0's result"
    for ((rank = 1; rank < np; ++rank)); do
        same serial.digest "mpi.digest.rank$rank" "rank $rank's result"
    done
    if [ "$np" -gt 1 ]; then
        launch "$np" "$program" serve-only served.digest
        same serial.digest served.digest "the result with rank 0 serving only"
    fi
    # A journal with 20 realisations and a last line cut short: resumed
    # under mpirun, the same result, and the journal complete.
    "$program" serial full.digest full.journal
    head -n 24 full.journal >cut.journal
    head -n 25 full.journal | tail -n 1 | head -c 30 >>cut.journal
    launch "$np" "$program" mpi resumed.digest cut.journal
    same serial.digest resumed.digest "the resumed result"
    test "$(wc -l <cut.journal)" -eq 41 || { echo "FAIL: the resumed journal is not complete"; exit 1; }
    ;;
failure)
    launch "$np" "$program" failure
    ;;
tool)
    imperfections=(imperfections --qubits 3,5,8 --detuning 1e-3,1e-2 --coupling 0,2e-3 --width 1,2
                   --realisations 23 --seed 5 --input packet)
    noise=(noise --qubits 4,9 --noise 0,0.01,0.05 --realisations 17 --seed 3,9)
    "$program" "${imperfections[@]}" --out serial-imp.tsv
    "$program" "${noise[@]}" --out serial-noise.tsv
    launch "$np" "$program" "${imperfections[@]}" --out mpi-imp.tsv
    launch "$np" "$program" "${noise[@]}" --out mpi-noise.tsv
    if [ "$np" -gt 1 ]; then
        launch "$np" "$program" "${imperfections[@]}" --dedicated-root --out served-imp.tsv
        same serial-imp.tsv served-imp.tsv "the imperfections table with rank 0 serving only"
    fi
    same serial-imp.tsv mpi-imp.tsv "the imperfections table"
    same serial-noise.tsv mpi-noise.tsv "the noise table"
    # The journals hold the same lines, in whatever order they finished.
    for study in imp noise; do
        cmp -s <(sort "serial-$study.tsv.journal") <(sort "mpi-$study.tsv.journal") ||
            { echo "FAIL: the $study journals hold other lines"; exit 1; }
    done
    ;;
kill)
    # About 15 ms a realisation on one core, 60 realisations a rank: the run
    # lasts about a second, long enough to be caught in the middle.
    total=$((60 * (np > 1 ? np : 1)))
    arguments=(imperfections --qubits 13 --detuning 1e-3,2e-3 --coupling 1e-3 --width 4
               --realisations "$total" --seed 2 --quiet)
    launch "$np" "$program" "${arguments[@]}" --out reference.tsv
    header_lines=4
    if [ "$np" -eq 0 ]; then
        "$program" "${arguments[@]}" --out run.tsv &
    else
        "$mpiexec" "${flags[@]}" -np "$np" "$program" "${arguments[@]}" --out run.tsv &
    fi
    runner=$!
    journal_lines() {
        if [ -f run.tsv.journal ]; then wc -l <run.tsv.journal; else echo 0; fi
    }
    # Once the journal has its header every process of the run exists (the
    # ranks have process groups of their own): find them all in one look at
    # the process table, wait for a few realisations, then kill them at
    # once, as a batch system does at the time limit.
    for ((wait = 0; wait < 3000; ++wait)); do
        [ "$(journal_lines)" -ge "$header_lines" ] && break
        sleep 0.01
    done
    processes=$(ps -e -o pid=,ppid= | awk -v root="$runner" '
        { parent[$1] = $2 }
        END { for (p in parent) for (q = p; q in parent; q = parent[q]) if (parent[q] == root) { print p; break } }')
    for ((wait = 0; wait < 3000; ++wait)); do
        [ "$(journal_lines)" -ge $((header_lines + 4)) ] && break
        sleep 0.01
    done
    kill -KILL "$runner" $processes 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
    done_before=$(($(wc -l <run.tsv.journal) - header_lines))
    if [ -e run.tsv ] || [ "$done_before" -ge "$total" ]; then
        echo "FAIL: the run ended before it was killed ($done_before realisations)"
        exit 1
    fi
    launch "$np" "$program" "${arguments[@]}" --out run.tsv
    same reference.tsv run.tsv "the table after the kill and the rerun"
    echo "killed after $done_before of $total realisations; resumed and identical"
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
