#!/usr/bin/env bash
# tools/qreg-ensemble/ensemble_fidelity.gp on a table of two qubit counts and
# two couplings, drawn as SVG: every curve's points are joined by a line in
# both panels (the table interleaves the curves' rows, which must not break
# the lines), and the key stands to the right of all the data.
#
#   ensemble_fidelity_plot_test.sh SCRIPT
#
# Exits 77 (skipped) without gnuplot.
set -euo pipefail
script=$1
command -v gnuplot >/dev/null || { echo "gnuplot not found: skipped"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The rows as qreg-ensemble writes them: by qubits, then detuning, then
# coupling.
{
    printf 'qubits\tdetuning\tcoupling\twidth\trealisations\tfidelity\tstderr\n'
    printf '4\t0.001\t0\t2\t4\t0.9997\t5.4e-05\n4\t0.001\t0.01\t2\t4\t0.959\t0.0058\n'
    printf '4\t0.01\t0\t2\t4\t0.972\t0.0053\n4\t0.01\t0.01\t2\t4\t0.932\t0.0095\n'
    printf '4\t0.1\t0\t2\t4\t0.103\t0.061\n4\t0.1\t0.01\t2\t4\t0.097\t0.056\n'
    printf '6\t0.001\t0\t2\t4\t0.998\t0.00015\n6\t0.001\t0.01\t2\t4\t0.705\t0.025\n'
    printf '6\t0.01\t0\t2\t4\t0.822\t0.012\n6\t0.01\t0.01\t2\t4\t0.590\t0.045\n'
    printf '6\t0.1\t0\t2\t4\t0.0114\t0.0068\n6\t0.1\t0.01\t2\t4\t0.0109\t0.0051\n'
} >fid.tsv
gnuplot -e "table='fid.tsv'; output='fid.svg'; terminal='svg size 1100,440'" "$script" 2>gnuplot.err ||
    fail "gnuplot: $(cat gnuplot.err)"
test ! -s gnuplot.err || fail "gnuplot said: $(cat gnuplot.err)"

# gnuplot's SVG puts each curve in a group titled by its key text; its line
# is a run 'M x,y L x,y L x,y' through the three detunings (an error bar or
# the key's sample is one 'M x,y L x,y'). The path data spans several lines.
lines_of() {
    awk -v title="<title>$1</title>" '
        index($0, "<g id=\"gnuplot_plot_") { inside = index($0, title) > 0 }
        inside { text = text " " $0 }
        END {
            gsub(/[ \t]+/, " ", text)
            while (match(text, /M[0-9.]+,[0-9.]+ L[0-9.]+,[0-9.]+ L[0-9.]+,[0-9.]+/)) {
                print substr(text, RSTART, RLENGTH)
                text = substr(text, RSTART + RLENGTH)
            }
        }' fid.svg
}
rightmost_point=0
for curve in "n = 4, C = 0" "n = 4, C = 0.01" "n = 6, C = 0" "n = 6, C = 0.01"; do
    lines=$(lines_of "$curve")
    test "$(printf '%s\n' "$lines" | grep -c .)" -ge 2 ||
        fail "curve <$curve> is not drawn as a line in both panels"
    for x in $(printf '%s\n' "$lines" | grep -oE '[0-9.]+,' | tr -d ,); do
        rightmost_point=$(awk -v a="$rightmost_point" -v b="$x" 'BEGIN { print (b > a ? b : a) }')
    done
done
# The key's texts sit right of every point.
key_left=$(grep -B2 '<tspan font-family="Arial" >n = 4, C = 0<' fid.svg | grep -oE 'translate\([0-9.]+' |
    head -1 | tr -d 'translate(')
test -n "$key_left" || fail "no key text for <n = 4, C = 0>"
awk -v key="$key_left" -v data="$rightmost_point" 'BEGIN { exit !(key > data) }' ||
    fail "the key (x = $key_left) overlaps the data (up to x = $rightmost_point)"
echo "ensemble_fidelity.gp: 4 curves drawn as lines in both panels, key at x = $key_left right of the data (x <= $rightmost_point)"
