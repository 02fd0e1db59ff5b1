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
#                                       -np NP, for every study
#   mpi_test.sh kill NP ENSEMBLE [STUDY]
#                                       qreg-ensemble killed (every process, SIGKILL)
#                                       after some realisations and resumed, under
#                                       -np NP (0: no mpirun at all): the bytes of
#                                       an uninterrupted run; STUDY imperfections
#                                       (the default) or decoherence
#   mpi_test.sh agreement NP ENSEMBLE   qreg-ensemble on NP >= 3 ranks started with
#                                       different arguments, or a bad one on one
#                                       rank: exit status 2 and one message from
#                                       rank 0 before any work, nothing created
#   mpi_test.sh serial NP ENSEMBLE      qreg-ensemble built without MPI, under
#                                       mpirun -np NP: exit status 2 at once and one
#                                       message, nothing created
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
    decoherence=(decoherence --qubits 3,6 --damping 0,0.02 --dephasing 0.01 --depolarizing 0,0.05
                 --realisations 19 --seed 4 --input basis)
    "$program" "${imperfections[@]}" --out serial-imp.tsv
    "$program" "${noise[@]}" --out serial-noise.tsv
    "$program" "${decoherence[@]}" --out serial-decoherence.tsv
    launch "$np" "$program" "${imperfections[@]}" --out mpi-imp.tsv
    launch "$np" "$program" "${noise[@]}" --out mpi-noise.tsv
    launch "$np" "$program" "${decoherence[@]}" --out mpi-decoherence.tsv
    if [ "$np" -gt 1 ]; then
        launch "$np" "$program" "${imperfections[@]}" --dedicated-root --out served-imp.tsv
        same serial-imp.tsv served-imp.tsv "the imperfections table with rank 0 serving only"
    fi
    same serial-imp.tsv mpi-imp.tsv "the imperfections table"
    same serial-noise.tsv mpi-noise.tsv "the noise table"
    same serial-decoherence.tsv mpi-decoherence.tsv "the decoherence table"
    # The journals hold the same lines, in whatever order they finished.
    for study in imp noise decoherence; do
        cmp -s <(sort "serial-$study.tsv.journal") <(sort "mpi-$study.tsv.journal") ||
            { echo "FAIL: the $study journals hold other lines"; exit 1; }
    done
    ;;
kill)
    # About 15 ms a realisation on one core, 60 realisations a rank: the run
    # lasts about a second, long enough to be caught in the middle. The
    # decoherence study's trajectories draw all along the transform, so a
    # resumed realisation must redo its draws from its own seeds alone.
    total=$((60 * (np > 1 ? np : 1)))
    case "${4:-imperfections}" in
    imperfections)
        arguments=(imperfections --qubits 13 --detuning 1e-3,2e-3 --coupling 1e-3 --width 4)
        ;;
    decoherence)
        arguments=(decoherence --qubits 14 --damping 1e-3,2e-3 --dephasing 1e-3 --depolarizing 1e-3)
        ;;
    *)
        echo "unknown study '$4'" >&2
        exit 2
        ;;
    esac
    arguments+=(--realisations "$total" --seed 2 --quiet)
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
agreement)
    study=(imperfections --qubits 3 --detuning 1e-3 --realisations 6 --seed 4 --quiet)
    other=(imperfections --qubits 3 --detuning 2e-3 --realisations 6 --seed 4 --quiet)
    bad=(imperfections --qubits 99 --detuning 1e-3 --realisations 6 --seed 4 --quiet)
    mkdir work work/d
    cd work
    # expect_run STATUS MESSAGE ENTRIES -- MPIEXEC-ARGUMENTS...: the exit
    # status, MESSAGE as exactly one line of standard error (the launcher
    # adds lines of its own), and the working directory's entries after;
    # the streams are left in ../out.txt and ../err.txt.
    expect_run() {
        local status=$1 message=$2 listing=$3
        shift 4
        local got=0
        "$mpiexec" "${flags[@]}" "$@" >../out.txt 2>../err.txt || got=$?
        if [ "$got" -ne "$status" ]; then
            echo "FAIL: exit status $got, not $status: $*"
            cat ../err.txt
            exit 1
        fi
        if [ -n "$message" ] && [ "$(grep -cxF -- "$message" ../err.txt)" -ne 1 ]; then
            echo "FAIL: not once on standard error: $message"
            cat ../err.txt
            exit 1
        fi
        if [ "$(grep -c '^qreg-ensemble: ' ../err.txt)" -ne "$([ -n "$message" ] && echo 1 || echo 0)" ]; then
            echo "FAIL: other messages of qreg-ensemble:"
            cat ../err.txt
            exit 1
        fi
        local entries
        entries=$(ls -A | tr '\n' ' ')
        if [ "$entries" != "$listing" ]; then
            echo "FAIL: the directory holds '$entries', not '$listing': $*"
            exit 1
        fi
    }
    rest=$((np - 1))
    expect_run 2 "qreg-ensemble: the ranks were started with different arguments: rank 1 has --detuning 0.002 where rank 0 has --detuning 0.001" \
        "d " -- -np 1 "$program" "${study[@]}" --out t.tsv : -np "$rest" "$program" "${other[@]}" --out t.tsv
    expect_run 2 "qreg-ensemble: rank $((np - 1)): --qubits: 99 is outside 1 .. 23" \
        "d " -- -np "$rest" "$program" "${study[@]}" --out t.tsv : -np 1 "$program" "${bad[@]}" --out t.tsv
    expect_run 2 "qreg-ensemble: --qubits: 99 is outside 1 .. 23" \
        "d " -- -np "$np" "$program" "${bad[@]}" --out t.tsv
    expect_run 2 "qreg-ensemble: rank 1 was started with --help, rank 0 without" \
        "d " -- -np 1 "$program" "${study[@]}" : -np "$rest" "$program" --help
    # Rank 0's output is checked before any work, for every rank.
    expect_run 1 "qreg-ensemble: cannot write <d>: Is a directory" \
        "d " -- -np "$np" "$program" "${study[@]}" --out d
    # --help once; only rank 0's --out counts.
    expect_run 0 "" "d " -- -np "$np" "$program" --help
    test "$(grep -c '^usage: qreg-ensemble' ../out.txt)" -eq 1 ||
        { echo "FAIL: --help not printed once"; exit 1; }
    expect_run 0 "" "d t.tsv t.tsv.journal " -- \
        -np 1 "$program" "${study[@]}" --out t.tsv : -np "$rest" "$program" "${study[@]}" --out other.tsv
    "$program" "${study[@]}" --out serial.tsv
    same serial.tsv t.tsv "the table of ranks with different --out"
    ;;
serial)
    expect_message="qreg-ensemble: built without MPI (QREG_MPI=OFF): rebuild with Open MPI's development package installed, or run it without mpirun"
    got=0
    "$mpiexec" "${flags[@]}" -np "$np" "$program" noise --qubits 3 --noise 0.1 --out t.tsv \
        >out.txt 2>err.txt || got=$?
    if [ "$got" -ne 2 ] || [ "$(grep -cxF -- "$expect_message" err.txt)" -ne 1 ] || [ -e t.tsv ] ||
        [ -e t.tsv.journal ]; then
        echo "FAIL: exit status $got (not 2), or not one message, or files created:"
        cat err.txt
        ls -A
        exit 1
    fi
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
