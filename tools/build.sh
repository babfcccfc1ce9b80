#!/usr/bin/env bash
# Builds Velmora, installs the bundle into ~/.vst3 and renders the demo.
# usage: tools/build.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"

tools/install-deps.sh build
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF
cmake --build "$build_dir" -j "$(tools/jobs.sh)" --target Velmora_VST3 velmora-render velmora-bench install-vst3
mkdir -p out
"$build_dir/velmora-render" --plugin "$HOME/.vst3/Velmora.vst3" --demo out/demo.wav
echo "Installed $HOME/.vst3/Velmora.vst3; demo rendered to out/demo.wav"
