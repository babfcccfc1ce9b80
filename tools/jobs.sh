#!/usr/bin/env bash
# Prints how many compile jobs this machine can run at once: one per core, but no more
# than the free memory holds (a JUCE module compile takes up to about 1.2 GB).
# VELMORA_JOBS overrides it.
set -euo pipefail
if [ -n "${VELMORA_JOBS:-}" ]; then
    echo "$VELMORA_JOBS"
    exit 0
fi
cores=$(nproc)
available_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || echo 0)
by_memory=$(( available_kb / 1200000 ))
jobs=$(( by_memory < cores ? by_memory : cores ))
echo $(( jobs < 1 ? 1 : jobs ))
