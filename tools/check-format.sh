#!/usr/bin/env bash
# Fails when a file of ours differs from what clang-format makes of it (.clang-format);
# with --fix, rewrites them. JUCE and the build folders are not ours.
# usage: tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
folders=(base engine presets ui controls editor tests tools bench fuzz)
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- "${folders[@]/%//*}" | grep -E '\.(h|cpp|inl)$')
else
    mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inl' \) | sort)
fi
if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
clang-format --dry-run -Werror "${files[@]}"
echo "${#files[@]} files formatted as .clang-format says"
