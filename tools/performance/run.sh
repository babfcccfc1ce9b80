#!/usr/bin/env bash
# Measures Velmora next to the peer compressors and refreshes the README's figures:
# docs/performance.txt (the whole printout), docs/performance.csv (the table) and
# docs/performance.png (real-time factors, plotted from the table).
# usage: tools/performance/run.sh [BUILD_DIR] [velmora-bench --peers options...]
# Needs the "bench" group of tools/install-deps.sh; run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${1:-build}"
shift || true

tools/install-deps.sh bench
csv=docs/performance.csv

"$build_dir/velmora-bench" --peers --csv "$csv" "$@" 2>/dev/null | grep -v '^DPF' | tee docs/performance.txt
gnuplot -e "csv='$csv'; out='docs/performance.png'" tools/performance/plot.gp
echo "wrote docs/performance.txt, docs/performance.csv and docs/performance.png"
