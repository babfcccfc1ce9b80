#!/usr/bin/env bash
# Regenerates the user guide's plots, measured figures and parameter table from the built plug-in.
# usage: tools/docs/make-docs.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${1:-build}"

tools/install-deps.sh build docs
[ -f "$build_dir/CMakeCache.txt" ] || cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF
cmake --build "$build_dir" --target Velmora_VST3 velmora-render velmora-inspect

/usr/bin/python3 tools/docs/figures.py "$build_dir" docs/figures > /dev/null
rm -f docs/figures/*.dat
/usr/bin/python3 tools/docs/splice.py docs/user-guide.md parameters "$("$build_dir/velmora-inspect" parameters)"
echo "Plots and figures in docs/figures/, parameter table in docs/user-guide.md"
