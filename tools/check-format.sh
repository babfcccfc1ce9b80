#!/usr/bin/env bash
# Fails when a file of ours differs from what clang-format makes of it (.clang-format);
# with --fix, rewrites them. JUCE and the build folders are not ours.
# usage: tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- 'base/*' 'engine/*' 'presets/*' 'ui/*' 'controls/*' 'editor/*' \
    'tests/*' 'tools/*' 'bench/*' 'fuzz/*' | grep -E '\.(h|cpp|inl)$')
if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
clang-format --dry-run -Werror "${files[@]}"
echo "${#files[@]} files formatted as .clang-format says"
