#!/usr/bin/env bash
# Runs one fuzz target for SECONDS from its committed seeds. New inputs go to
# WORK_DIR/corpus, never into the seed folder; a crashing input is kept in
# WORK_DIR and printed in base64 so that a CI log holds it.
#
# usage: tools/run-fuzzer.sh FUZZER SEED_DIR WORK_DIR SECONDS [LIBFUZZER_ARGS...]
set -uo pipefail

fuzzer=${1:?usage: $0 FUZZER SEED_DIR WORK_DIR SECONDS}
seeds=${2:?}
work=${3:?}
seconds=${4:?}
shift 4

mkdir -p "$work/corpus"
rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*

# -timeout and -rss_limit_mb turn a hang or runaway memory into a failure.
# Under the sanitizers an input near the reader's 1 MB limit takes seconds,
# so inputs stay at 64 KB (longer seeds are cut) and a slow machine does not
# mistake one for a hang.
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$@" "$work/corpus" "$seeds" 2>&1 \
    | grep -v -e '^#[0-9]*.*\(NEW\|REDUCE\|pulse\)' -e '^INFO: \(Seed\|Loaded\|-max_len\|A corpus\)'
status=${PIPESTATUS[0]}

for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [[ -f "$artifact" ]] || continue
    echo "input of $(basename "$artifact") in base64:"
    base64 -w 0 "$artifact"
    echo
done
exit "$status"
