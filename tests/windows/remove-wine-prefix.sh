#!/usr/bin/env bash
# Removes the build's wine prefix once every Windows test is done with it: the next
# run makes it again in a few seconds, and kept it holds about 700 MB.
# VELMORA_KEEP_WINE_PREFIX=1 keeps it, to look into it or run things by hand.
# usage: remove-wine-prefix.sh PREFIX
set -uo pipefail
prefix=$(realpath -m "${1:?usage: $0 PREFIX}")

if [[ -n "${VELMORA_KEEP_WINE_PREFIX:-}" ]]; then
    echo "kept $prefix"
    exit 0
fi
[[ -d "$prefix" ]] || exit 0

# Its wineserver, if it still lingers, ends first.
WINEPREFIX="$prefix" wineserver -k 2>/dev/null
rm -rf "$prefix" "$prefix.lock"
echo "removed $prefix"
