# The pulse error of every sample, per requested length, beside the bare sleep of the
# same length: gnuplot -e "data='pulse.tsv'; out='pulse-errors.png'" pulse_errors.gp
if (!exists("data")) data = 'pulse.tsv'
if (!exists("out")) out = 'pulse-errors.png'
set terminal pngcairo size 900,520 font ",10"
set output out
set title "Pulse on-time error (measured on-time - requested), every sample"
set ylabel "error [ms]"
set logscale y
set yrange [0.02:10]
set xrange [-0.6:4.6]
set xtics ("10 ms" 0, "20 ms" 1, "50 ms" 2, "150 ms" 3, "1000 ms" 4)
set grid ytics mytics
set key top left
set arrow from -0.6,1 to 4.6,1 nohead dt 2 lc rgb "#999999"
set label "p99 target 1 ms" at 3.5,1.15 textcolor rgb "#777777"
slot(l) = l == 10 ? 0 : l == 20 ? 1 : l == 50 ? 2 : l == 150 ? 3 : 4
spread = 0.16
positive(v) = v > 0.02 ? v : 0.02
plot data using (slot($2) - 0.25 + (rand(0) - 0.5) * spread):(strcol(1) eq "floor" ? positive($3) : NaN) \
       with points pt 7 ps 0.5 lc rgb "#4d4d4d" title "clock\\_nanosleep (floor)", \
     data using (slot($2) + (rand(0) - 0.5) * spread):(strcol(1) eq "serial" ? positive($3) : NaN) \
       with points pt 7 ps 0.5 lc rgb "#1f77b4" title "serial pulse", \
     data using (slot($2) + 0.25 + (rand(0) - 0.5) * spread):(strcol(1) eq "parallel" ? positive($3) : NaN) \
       with points pt 7 ps 0.5 lc rgb "#ff7f0e" title "parallel pulse"
