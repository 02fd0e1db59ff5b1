#!/usr/bin/env bash
# Runs the converter under valgrind's memcheck on small inputs, on the paths
# that succeed and on those that end with an error, and fails on any memory
# error or on memory definitely or indirectly lost.
#
#   valgrind_converter.sh PROGRAM MODE SAMPLE_RAW
#
# PROGRAM is stateconv, the amp2pic or the amp2png link (MODE "convert",
# "picture" or "png");
# SAMPLE_RAW a small raw state file. Exit 77 (skipped) without valgrind.
set -uo pipefail
program=$1
mode=$2
sample=$3

if ! command -v valgrind >/dev/null 2>&1; then
    echo "valgrind not found: memcheck of the converter skipped"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

# check EXPECTED_STATUS ARGS...: one run under memcheck.
check() {
    local expected=$1
    shift
    valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        "$program" "$@" >"$work/out" 2>"$work/err"
    local status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAILED: $(basename "$program") $* exited $status (expected $expected)"
        cat "$work/out" "$work/err"
        failures=$((failures + 1))
    else
        echo "ok: $(basename "$program") $* (exit $status)"
    fi
}

cp "$sample" psi.raw
printf '2 1\n1 0\n' >short.txt
printf '24 0\n1 0\n' >big.txt
if [ "$mode" = convert ]; then
    check 0 psi.raw                  # raw to text
    check 0 psi.txt                  # text to raw (psi.raw exists: psi.raw.new)
    check 1 short.txt                # the text ends early
    check 1 big.txt                  # fatal qubit count
    check 1                          # no file name
    mkdir x.txt x.txt.new
    cp psi.raw x.raw
    check 1 x.raw                    # the output cannot be created
    printf 'kept' >y.raw
    cp psi.txt y.txt
    ln -s /dev/full y.raw.new
    check 1 y.txt                    # the disk is full
elif [ "$mode" = png ]; then
    check 0 psi.raw                  # raw to PNG, cells of 32 x 32 pixels
    check 0 psi.raw 7                # binned
    printf '3 1\n1 0 0 1 1 1 0 0 0 0 0 0 0.5 -0.5 0 0\n' >three.txt
    check 0 three.txt                # text to PNG
    check 1 psi.raw 0                # a width that is refused
    check 1 short.txt
    ln -sf /dev/full three.png
    check 1 three.txt                # the disk is full: through libpng's error path
    check 0 --help
else
    check 0 psi.raw 8.5              # raw to picture
    printf '3 1\n1 0 0 1 1 1 0 0 0 0 0 0 0.5 -0.5 0 0\n' >three.txt
    check 0 three.txt                # text to picture
    check 1 psi.raw nan              # a size that cannot be drawn
    check 1 short.txt
    check 1 big.txt
    ln -sf /dev/full three.fig
    check 1 three.txt                # the disk is full
fi
[ "$failures" -eq 0 ]
