#!/usr/bin/env bash
# Steinberg's validator, cross-built for Windows, on the Windows bundle under wine (its
# extensive suite). Skips (exit 77) when the shared validators are not beside the repository.
# usage: run-windows-validator.sh VALIDATORS_DIR WINE_PREFIX BUNDLE
set -uo pipefail
validators=$1 prefix=$2 bundle=$3
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
validator="$validators/windows/vst3-validator.exe"

if [[ ! -f "$validator" ]]; then
    echo "SKIPPED: $validator not found (the shared validators sit beside the repository)"
    exit 77
fi

# wine sees the Linux root as drive Z:
windowsPath="Z:$(realpath "$bundle" | tr / '\\')"
mkdir -p "$(dirname "$prefix")"
log="$(dirname "$prefix")/windows-validator.log"
"$repo/tools/windows/wine-run.sh" --prefix "$prefix" "$validator" -e "$windowsPath" > "$log" 2>&1
status=$?
grep -E "^Result:" "$log" || tail -n 20 "$log"
# No wait for the prefix's wineserver here: the build's one prefix is shared with the
# suites, and their runner waits for it once they are done.
exit $status
