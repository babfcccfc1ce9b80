#!/usr/bin/env bash
# Runs the window suite and the stress suites RUNS times in a row while stress-ng keeps
# LOAD cores busy, and prints how many runs passed: a check that their waits hold on a
# busy machine.
#
# usage: tools/stress-window-suites.sh BUILD_DIR [RUNS] [LOAD]     (defaults 20 and 2)
set -uo pipefail
build_dir=$(realpath "${1:?usage: tools/stress-window-suites.sh BUILD_DIR [RUNS] [LOAD]}")
runs="${2:-20}"
load="${3:-2}"
"$(dirname "$0")/install-deps.sh" test stress

stress-ng --cpu "$load" --timeout 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT

passed=0
log="$build_dir/stress-window-suites.log"
: > "$log"
for run in $(seq 1 "$runs"); do
    if (cd "$build_dir" && xvfb-run -a -s "-screen 0 2560x1440x24" \
            ctest --output-on-failure -j 2 -R '^(HostedEditor|HostedEditorStress|HostStress|EditorGestures|ScreenshotTool|PopupWindows|KnobKeys|StripPrograms)\.' >> "$log" 2>&1); then
        passed=$((passed + 1))
        echo "run $run: passed"
    else
        echo "run $run: FAILED (see $log)"
    fi
done
echo "window and stress suites under ${load} cores of stress-ng: $passed passed, $((runs - passed)) failed"
