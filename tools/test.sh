#!/usr/bin/env bash
# Builds everything and runs every test; ends with ctest's summary.
# usage: tools/test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"

tools/install-deps.sh build test
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=ON
cmake --build "$build_dir"
cd "$build_dir"
# Editors and JUCE's message loop want a display; Xvfb gives one headless.
xvfb-run -a -s "-screen 0 2560x1440x24" ctest --output-on-failure -j "$(nproc)"
