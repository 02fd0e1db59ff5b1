#!/bin/sh
# no_fused_multiply_add.sh OBJDUMP ARCHITECTURE ARCHIVE...
#
# Disassembles every object of the archives and fails, naming the object, the
# function and the instruction, where one holds a fused multiply-add (or
# multiply-subtract, or a complex one): the library's arithmetic rounds every
# product (qreg/kernels/arithmetic.hpp), and a compiler that fuses against
# -ffp-contract=off, as GCC 12's vectoriser does, changes bits while the
# differential tests, built by the same compiler, may not see it.
# ARCHITECTURE is x86_64 or aarch64; anything else is skipped (status 77).
set -eu
objdump=$1
architecture=$2
shift 2

# The mnemonics, as objdump prints them.
case $architecture in
x86_64)
    # FMA3, FMA4 and AVX-512: vfmadd..., vfmsub..., vfnmadd..., vfnmsub...,
    # vfmaddsub..., vfmsubadd..., the complex vfmaddc.../vfcmaddc..., v4fmadd...
    pattern='^v4?fc?n?m(add|sub)'
    ;;
aarch64)
    # Scalar fmadd/fmsub/fnmadd/fnmsub, vector fmla/fmls/fmlal/fcmla, the SVE
    # fmad/fmsb/fnmad/fnmsb/fnmla/fnmls, the bfloat16 bfmla...
    pattern='^(fn?m(add|sub|ad|sb|la|ls)|fcmla|bfml)'
    ;;
*)
    echo "no list of fused multiply-add instructions for $architecture: not checked"
    exit 77
    ;;
esac

status=0
for archive in "$@"; do
    if [ ! -f "$archive" ]; then
        echo "$archive: not built"
        status=1
        continue
    fi
    "$objdump" -d -C --no-show-raw-insn "$archive" | awk -F '\t' -v archive="$archive" -v pattern="$pattern" '
        /file format / {
            # "member.o:     file format ..." (GNU) or "archive(member.o):	file format ..." (LLVM)
            object = $0
            sub(/:[ \t]*file format .*/, "", object)
            if (match(object, /\([^()]*\)$/)) object = substr(object, RSTART + 1, RLENGTH - 2)
            objects++
        }
        /^[0-9a-f]+ <.*>:$/ { symbol = $0; sub(/^[0-9a-f]+ /, "", symbol); sub(/:$/, "", symbol) }
        NF >= 2 && $1 ~ /^ *[0-9a-f]+:/ {
            instructions++
            split($2, words, " ")
            if (words[1] ~ pattern) {
                fused++
                instruction = $2
                for (field = 3; field <= NF; field++) instruction = instruction " " $field
                if (fused <= 20) printf "%s(%s) %s: %s\n", archive, object, symbol, instruction
            }
        }
        END {
            if (instructions == 0) { print archive ": nothing disassembled"; exit 1 }
            if (fused > 0) { print archive ": " fused " fused multiply-add instructions"; exit 1 }
            print archive ": " objects " objects, " instructions " instructions, none fused"
        }' || status=1
done
exit $status
