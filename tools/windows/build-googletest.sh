#!/usr/bin/env bash
# Cross-builds a static Windows x86-64 GoogleTest into PREFIX from the sources
# Debian's googletest package installs, so the test suites build for Windows
# with the same find_package (GTest) as on Linux. A second run is a no-op.
#
#   tools/windows/build-googletest.sh PREFIX
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 PREFIX" >&2
    exit 2
fi

prefix=$(realpath -m "$1")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
sources=/usr/src/googletest
build="$prefix/src/build-googletest"
stamp="$prefix/.googletest"

[[ -f "$sources/CMakeLists.txt" ]] || { echo "build-googletest: $sources missing (package googletest)" >&2; exit 1; }

recipe=$(cat "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -d' ' -f1)
recipe="$recipe $(dpkg-query -W -f='${Version}' googletest 2>/dev/null || true)"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$recipe" ]]; then
    echo "GoogleTest in $prefix is up to date"
    exit 0
fi

rm -rf "$build"
cmake -S "$sources" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cmake --install "$build" >/dev/null
rm -rf "$build"

echo "$recipe" > "$stamp"
echo "GoogleTest installed in $prefix"
