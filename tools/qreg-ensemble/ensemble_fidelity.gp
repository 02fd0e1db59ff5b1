# Plots a table of qreg-ensemble imperfections: the mean fidelity against the
# detuning strength D on log axes, one curve per qubit count (and per
# coupling and width, when the table has several), with the standard errors
# as error bars; on the right the infidelity 1 - F, whose slope 2 shows the
# D^2 law of small imperfections.
#
#   gnuplot -e "table='fidelity.tsv'; output='fidelity.png'" ensemble_fidelity.gp
#
# Every variable is optional; without -e the defaults below are used
# (terminal: the gnuplot terminal and its options, for another format). The
# columns are found by name: qubits, detuning, coupling, width, fidelity,
# stderr. Needs awk, which lists the curves and hands each curve its own rows:
# a curve's points are joined by lines in the table's order.

if (!exists("table")) table = "fidelity.tsv"
if (!exists("output")) output = "fidelity.png"
if (!exists("terminal")) terminal = "pngcairo size 1100,440 noenhanced font ',10'"

set terminal @terminal
set output output
set datafile separator "\t"
set datafile columnheaders

# One curve per distinct (qubits, coupling, width), in the table's order, as
# words "qubits:coupling:width".
curves = system("awk -F'\t' 'NR > 1 && !seen[$1 FS $3 FS $4]++ { printf \"%s:%s:%s \", $1, $3, $4 }' '" . table . "'")
couplings = system("awk -F'\t' 'NR > 1 { print $3 }' '" . table . "' | sort -u | wc -l") + 0
widths = system("awk -F'\t' 'NR > 1 { print $4 }' '" . table . "' | sort -u | wc -l") + 0
first(s) = s[1:strstrt(s, ":") - 1]
rest(s) = s[strstrt(s, ":") + 1:]
qubitsOf(curve) = first(curve)
couplingOf(curve) = first(rest(curve))
widthOf(curve) = rest(rest(curve))
label(curve) = "n = " . qubitsOf(curve) . (couplings > 1 ? ", C = " . couplingOf(curve) : "") \
               . (widths > 1 ? ", width " . widthOf(curve) : "")
# The header and the rows of one curve, so that nothing between its points
# breaks its line.
rowsOf(curve) = sprintf("< awk -F'\t' 'NR == 1 || ($1 == \"%s\" && $3 == \"%s\" && $4 == \"%s\")' '%s'", \
                        qubitsOf(curve), couplingOf(curve), widthOf(curve), table)

set multiplot layout 1,2 title "Fourier transform with static imperfections: ensemble means and standard errors"

set logscale xy
set format xy "%g"
set xlabel "detuning strength D"
set grid
# Room around the points, so that none sits on a border; the key to the
# right of the second panel, clear of the data.
set offsets graph 0.05, graph 0.05, graph 0.05, graph 0.05

set title "fidelity F"
set ylabel "F"
unset key
plot for [curve in curves] rowsOf(curve) \
    using (column("detuning")):(column("fidelity")):(column("stderr")) \
    with yerrorlines title label(curve)

set title "infidelity 1 - F"
set ylabel "1 - F"
set key outside right top vertical Left reverse
plot for [curve in curves] rowsOf(curve) \
    using (column("detuning")):(1 - column("fidelity")):(column("stderr")) \
    with yerrorlines title label(curve)

unset multiplot
set output
