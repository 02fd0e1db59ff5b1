# Draws the plot tables of wave_packet_plot as two heat maps of the same
# phase-space map, into a PNG:
#
#   gnuplot -e "table='wave_packet_table.dat'; grid='wave_packet_grid.dat'; output='wave_packet.png'" wave_packet_plot.gp
#
# Every variable is optional; without -e the defaults below are used.
# Left: the three-column table on a linear scale, plotted against its
# coordinates x (frequency, from the column) and y (position, from the row),
# both in [0, 2 pi), zoomed in on the largest probability.
# Right: the density grid on a logarithmic scale, which shows the Gaussian
# tails as ellipses; gnuplot reads each block after a blank line as one row,
# so the pixel coordinates are column and row numbers.

if (!exists("table")) table = "wave_packet_table.dat"
if (!exists("grid")) grid = "wave_packet_grid.dat"
if (!exists("output")) output = "wave_packet.png"

set terminal pngcairo size 1200,540 noenhanced font ",11"
set output output

set palette defined (0 "white", 1 "#3060c0", 2 "#c02020", 3 "#ffd000")
set size ratio -1
set autoscale fix
set tics out

set multiplot layout 1,2 title "Gaussian wave packet (centre 1400, momentum pi/2, width 256): phase-space map"

# Zoom in on the largest probability: a packet fills only a few cells.
stats table using 3 nooutput
peak = STATS_index_max
stats table every ::peak::peak using 1 nooutput
peakX = STATS_min
stats table every ::peak::peak using 2 nooutput
peakY = STATS_min
set title "three-column table (writePhaseSpaceTable), near the peak"
set xlabel "x = frequency (column) in [0, 2 pi)"
set ylabel "y = position (row) in [0, 2 pi)"
set cblabel "probability"
set xrange [peakX - 0.5 : peakX + 0.5]
set yrange [peakY - 0.5 : peakY + 0.5]
plot table using 1:2:3 with image notitle
set xrange [*:*]
set yrange [*:*]
set autoscale fix

set title "density grid (writeDensityGrid)"
set xlabel "column"
set ylabel "row"
set cblabel "log10 probability"
set cbrange [-16:0]
set view map
# The tiny offset keeps log10 defined where a probability is exactly 0.
splot grid using (log10($1 + 1e-300)) with pm3d notitle

unset multiplot
set output
