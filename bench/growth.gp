# Growth curves of the crop benchmark: time per call against the number of
# faces and against the output's area, ours and the libyuv peer. The dashed
# lines are the targets: 1.3x the one-face time, and time proportional to the
# output's area from the smallest output.
#   gnuplot -e "datadir='DIR'; output='FILE.png'" growth.gp
set terminal pngcairo size 1200,480 font ",10"
set output output
set multiplot layout 1,2 title "libVizcrop vs libyuv peer (median ms per call)"
set grid
set key top left box opaque

faces = datadir."/growth_faces.dat"
# Rows are in growing order: the first is the one-face (smallest) case.
stats faces every ::0::0 using 2 nooutput
one_face = STATS_max
set title "1920x1080 source, 640x480 output"
set xlabel "faces"
set ylabel "ms per call"
set logscale x 2
set xrange [0.8:80]
set yrange [0:*]
plot faces using 1:2 with linespoints lw 2 pt 7 title "ours", \
     faces using 1:3 with linespoints lw 2 pt 5 title "peer (libyuv)", \
     1.3 * one_face with lines dt 2 lc rgb "gray40" title "target: 1.3x one face"

unset logscale x
output_data = datadir."/growth_output.dat"
stats output_data every ::0::0 using 1 nooutput
smallest_area = STATS_max
stats output_data every ::0::0 using 2 nooutput
smallest_time = STATS_max
set title "1920x1080 source, 4 faces"
set xlabel "output megapixels"
set logscale x 10
set xrange [0.05:4]
set logscale y 10
set yrange [0.1:50]
plot output_data using 1:2:4 with linespoints lw 2 pt 7 title "ours", \
     output_data using 1:3 with linespoints lw 2 pt 5 title "peer (libyuv)", \
     output_data using 1:2:4 with labels offset 0,1 notitle, \
     smallest_time * x / smallest_area with lines dt 2 lc rgb "gray40" title "proportional to area"
unset multiplot
