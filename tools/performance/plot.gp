# Real-time factors side by side, from the CSV that velmora-bench --peers --csv writes.
# gnuplot -e "csv='peers.csv'; out='performance.png'" plot.gp
set terminal pngcairo size 1400,760 font "Sans,13"
set output out
set datafile separator ","
set title "Real-time factor, one instance, 48 kHz stereo noise in blocks of 512 (higher is faster)"
set ylabel "audio seconds per CPU second"
set style data histograms
set style fill solid 0.85 border -1
set boxwidth 0.7
set grid ytics
set yrange [0:*]
set xtics rotate by -15 left nomirror
set rmargin 14
set bmargin 7
set style histogram gap 1
set key off
set offsets 0, 0, graph 0.2, 0
# Each bar: real-time factor, level taken off, and how many times faster Velmora ran in the same rounds.
plot csv using 4:xtic(1) every ::1 lc rgb "#4a7bb7", \
     '' using 0:4:(strcol(1) eq "Velmora" ? sprintf("%.0f×\n%.1f dB", $4, $2) : strstrt(strcol(1), "Velmora") == 1 ? sprintf("%.0f×\n%.1f dB\ncosts %.2f× linked", $4, $2, $5) : sprintf("%.0f×\n%.1f dB\nVelmora %.2f×", $4, $2, $5)) every ::1 with labels offset 0,2.6 notitle
