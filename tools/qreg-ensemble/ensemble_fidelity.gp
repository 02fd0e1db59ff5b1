# Plots a table of qreg-ensemble imperfections: the mean fidelity against the
# detuning strength D on log axes, one curve per qubit count (and per
# coupling and width, when the table has several), with the standard errors
# as error bars; on the right the infidelity 1 - F, whose slope 2 shows the
# D^2 law of small imperfections.
#
#   gnuplot -e "table='fidelity.tsv'; output='fidelity.png'" ensemble_fidelity.gp
#
# Every variable is optional; without -e the defaults below are used. The
# columns are found by name: qubits, detuning, coupling, width, fidelity,
# stderr. Needs awk to list the curves.

if (!exists("table")) table = "fidelity.tsv"
if (!exists("output")) output = "fidelity.png"

set terminal pngcairo size 1000,440 noenhanced font ",10"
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
on(curve) = strcol(1) eq qubitsOf(curve) && strcol(3) eq couplingOf(curve) \
            && strcol(4) eq widthOf(curve)

set multiplot layout 1,2 title "Fourier transform with static imperfections: ensemble means and standard errors"

set logscale xy
set format xy "%g"
set xlabel "detuning strength D"
set grid
set key bottom left

set title "fidelity F"
set ylabel "F"
plot for [curve in curves] table \
    using (on(curve) ? column("detuning") : NaN):(column("fidelity")):(column("stderr")) \
    with yerrorlines title label(curve)

set title "infidelity 1 - F"
set ylabel "1 - F"
set key top left
plot for [curve in curves] table \
    using (on(curve) ? column("detuning") : NaN):(1 - column("fidelity")):(column("stderr")) \
    with yerrorlines title label(curve)

unset multiplot
set output
