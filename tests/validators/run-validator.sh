#!/usr/bin/env bash
# usage: run-validator.sh VALIDATORS_DIR WORK_DIR TOOL ARGS...
# Runs one of the shared validators with a HOME of its own (so the user's
# presets play no part) under a headless display. Exit 77 tells ctest to
# count the test as skipped when the validators are not there.
set -uo pipefail
validators="$1"
work="$2"
tool="$3"
shift 3

if [ ! -x "$validators/$tool" ]; then
    echo "SKIPPED: $tool not found in $validators (the shared validators sit beside the repository)"
    exit 77
fi

# The validators name the module after the bundle's folder, so paths like
# .../x86_64-linux/../.. must be resolved first.
arguments=()
for argument in "$@"; do
    [ -d "$argument" ] && argument="$(realpath "$argument")"
    arguments+=("$argument")
done

rm -rf "$work"
mkdir -p "$work/home"
cd "$work"
export HOME="$work/home"

command=("$validators/$tool" "${arguments[@]}")
if [ "$tool" = pluginval ]; then
    # pluginval opens windows; give it a display unless one is there already.
    [ -z "${DISPLAY:-}" ] && command=(xvfb-run -a -s "-screen 0 1920x1080x24" "${command[@]}")
fi

"${command[@]}" > output.log 2>&1
status=$?

# The whole log is long; the failures and the verdict are what matter here.
grep -E "^!!!|FAILED|SUCCESS|FAILURE|Random seed|Result|Error|error" output.log | head -200
echo "exit status $status (full log: $work/output.log)"
exit $status
