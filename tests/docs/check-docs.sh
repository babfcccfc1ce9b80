#!/usr/bin/env bash
# The user guide's measured figures, parameter table and release number still match the plug-in as built.
# usage: check-docs.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir="$1" source_dir="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

/usr/bin/python3 "$source_dir/tools/docs/figures.py" "$build_dir" "$scratch" > /dev/null
if ! diff -u "$source_dir/docs/figures/figures.txt" "$scratch/figures.txt"; then
    echo "the measured figures differ from docs/figures/figures.txt: run tools/docs/make-docs.sh" >&2
    exit 1
fi
for plot in transfer release needle distortion frequency; do
    [ -s "$scratch/$plot.png" ] || { echo "no $plot.png was drawn" >&2; exit 1; }
done

cp "$source_dir/docs/user-guide.md" "$scratch/guide.md"
/usr/bin/python3 "$source_dir/tools/docs/splice.py" "$scratch/guide.md" parameters "$("$build_dir/velmora-probe" parameters)"
/usr/bin/python3 "$source_dir/tools/docs/version.py" "$scratch/guide.md" "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
if ! diff -u "$source_dir/docs/user-guide.md" "$scratch/guide.md"; then
    echo "the guide's parameter table or release number differs from the plug-in's: run tools/docs/make-docs.sh" >&2
    exit 1
fi
echo "guide figures and parameter table match"
