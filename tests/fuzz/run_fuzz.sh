#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs every target for a fixed
# number of executions, starting from the seed corpus in tests/fuzz/corpus/.
#
#   tests/fuzz/run_fuzz.sh [executions [jobs]]
#
# executions: per target (default 100000, a short run); jobs: parallel
# fuzzing processes per target, which share the executions (default 1).
# New corpus entries go to build-fuzz/fuzz-corpus/<target>/ (the seed corpus
# is never changed); a crashing input is saved in build-fuzz/fuzz-artifacts/.
# The compiler is clang++ (QREG_FUZZ_CXX overrides it), whatever CXX says.
# Exits non-zero when any target finds a crash, a leak or a failed check.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
executions=${1:-100000}
jobs=${2:-1}
build="$root/build-fuzz"

CXX=${QREG_FUZZ_CXX:-clang++} cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQREG_BUILD_FUZZ=ON -DQREG_SANITIZE=ON -DQREG_BUILD_TESTS=OFF \
    -DQREG_BUILD_EXAMPLES=OFF -DQREG_INSTALL=OFF -DQREG_WERROR=ON >/dev/null
cmake --build "$build" -j "${QREG_FUZZ_BUILD_JOBS:-6}" \
    --target text_reader_fuzz raw_reader_fuzz converter_args_fuzz qasm_parser_fuzz

mkdir -p "$build/fuzz-artifacts"
status=0
for target in text_reader raw_reader converter_args qasm_parser; do
    corpus="$build/fuzz-corpus/$target"
    mkdir -p "$corpus"
    seeds=("$root/tests/fuzz/corpus/$target/"*)
    # The QASM reader starts from the test programs as well.
    if [ "$target" = qasm_parser ]; then seeds+=("$root/tests/data/qasm/"*.qasm); fi
    for seed in "${seeds[@]}"; do
        [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus/"
    done
    echo "=== $target: $executions executions in $jobs process(es) ==="
    # Absolute paths: the converter's target works in a scratch directory.
    args=(-runs=$((executions / jobs)) -close_fd_mask=3
          "-artifact_prefix=$build/fuzz-artifacts/$target-")
    if [ "$jobs" -gt 1 ]; then args+=(-jobs="$jobs" -workers="$jobs"); fi
    if (cd "$build" && ASAN_OPTIONS=detect_leaks=1 \
            "$build/tests/fuzz/${target}_fuzz" "${args[@]}" "$corpus" >"$build/fuzz-$target.log" 2>&1); then
        # With several jobs each writes its own log (fuzz-0.log, ...).
        logs=("$build/fuzz-$target.log")
        if [ "$jobs" -gt 1 ]; then logs=("$build"/fuzz-[0-9]*.log); fi
        grep -h -E '^Done [0-9]+ runs' "${logs[@]}" || true
    else
        echo "$target FAILED; its log:"
        tail -n 60 "$build/fuzz-$target.log" "$build"/fuzz-[0-9]*.log 2>/dev/null || true
        status=1
    fi
    rm -f "$build"/fuzz-[0-9]*.log
done
exit $status
