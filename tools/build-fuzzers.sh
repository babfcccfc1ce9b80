#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into BUILD_DIR/fuzz. JUCE and the plug-in's code
# are compiled once there, shared by every target, and only the modules the
# plug-in's shared code uses: no VST 3 wrapper, hosting or tools.
#
# usage: tools/build-fuzzers.sh [BUILD_DIR]     (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=$(realpath -m "${1:-build-fuzz}")
tools/install-deps.sh build fuzz

sanitizers="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined"
sanitizers+=" -fsanitize-ignorelist=$PWD/fuzz/ubsan-ignore.txt -fno-omit-frame-pointer -gline-tables-only"

# -O1, the usual level for fuzzing: the sanitizers make JUCE's unity files
# slow to compile at the -O3 that JUCE gives a Release build.
start=$SECONDS
cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" \
    -DVELMORA_BUILD_TESTS=OFF -DVELMORA_FUZZERS=ON > /dev/null
cmake --build "$build_dir" --target velmora_fuzzers -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(tools/jobs.sh)}"
echo "fuzz targets built in $((SECONDS - start)) s: $build_dir/fuzz"
