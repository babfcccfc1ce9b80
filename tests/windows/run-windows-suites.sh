#!/usr/bin/env bash
# Runs the test suites of a Windows build (tools/build-windows.sh BUILD --tests)
# under wine, each test in its own process as on Linux. Editor tests use the X
# display in DISPLAY (tools/test.sh runs everything under Xvfb).
#
# usage: tests/windows/run-windows-suites.sh WINDOWS_BUILD_DIR [CTEST_ARGS...]
set -uo pipefail

build=$(realpath -m "${1:?usage: $0 WINDOWS_BUILD_DIR [CTEST_ARGS...]}")
shift
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
prefix="$build/wineprefix"

[[ -f "$build/CTestTestfile.cmake" ]] || { echo "no Windows build with tests in $build" >&2; exit 1; }

# Creates the wine prefix once, before ctest starts tests in parallel.
"$repo/tools/windows/wine-run.sh" --prefix "$prefix" cmd /c exit 0 || exit 1

start=$SECONDS
# wine now and then fails to start one of many test processes at once (it ends in
# milliseconds with no output); a second try tells that apart from a failing test.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@"
status=$?
echo "Windows suites under wine: $((SECONDS - start)) s"

# Lets this prefix's wineserver finish before the caller's display goes away.
WINEPREFIX="$prefix" wineserver --wait
exit $status
