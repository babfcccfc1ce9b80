#!/usr/bin/env bash
# Cross-builds the Windows x86-64 module with MinGW-w64, from a clean machine:
# installs missing packages (as root), builds the static image libraries,
# configures with cmake/mingw-w64-x86_64.cmake and builds the bundle.
#
# usage: tools/build-windows.sh [BUILD_DIR] [--tests]
#   --tests   also builds velmora-render.exe and the test suites, for running
#             under wine (tests/windows/run-windows-tests.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-win
with_tests=OFF
for arg in "$@"; do
    case "$arg" in
        --tests) with_tests=ON ;;
        -*) echo "usage: $0 [BUILD_DIR] [--tests]" >&2; exit 2 ;;
        *) build_dir="$arg" ;;
    esac
done
build_dir=$(realpath -m "$build_dir")
deps="$build_dir/deps"

groups=(build windows)
[[ $with_tests == ON ]] && groups+=(test)
# Debian's source packages, only until the image libraries are built.
[[ -f "$deps/.image-libs" ]] || groups+=(sources)
tools/install-deps.sh "${groups[@]}"

tools/windows/build-image-libs.sh "$deps"
[[ $with_tests == ON ]] && tools/windows/build-googletest.sh "$deps"

# JUCE has no DirectWrite code for MinGW and warns at every compile that it leaves it
# out; saying so up front keeps that one warning quiet and changes nothing else.
cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_CXX_FLAGS="-DJUCE_USE_DIRECTWRITE=0" \
    -DVELMORA_WINDOWS_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_BUILD_TESTS="$with_tests" > /dev/null

if [[ $with_tests == ON ]]; then
    cmake --build "$build_dir" -j "$(tools/jobs.sh)"
else
    cmake --build "$build_dir" --target Velmora_VST3 -j "$(tools/jobs.sh)"
fi

echo "Windows bundle: $build_dir/Velmora_artefacts/Release/VST3/Velmora.vst3"
