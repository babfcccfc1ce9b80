#!/usr/bin/env bash
# Regenerates the user guide's plots, measured figures and parameter table from the built plug-in.
# usage: tools/docs/make-docs.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${1:-build}"

tools/install-deps.sh build test docs
[ -f "$build_dir/CMakeCache.txt" ] || cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF
cmake --build "$build_dir" --target Velmora_VST3 velmora-render velmora-probe

/usr/bin/python3 tools/docs/figures.py "$build_dir" docs/figures > /dev/null
rm -f docs/figures/*.dat
/usr/bin/python3 tools/docs/splice.py docs/user-guide.md parameters "$("$build_dir/velmora-probe" parameters)"
/usr/bin/python3 tools/docs/version.py docs/user-guide.md "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
# The editor as a user sees it, with an empty preset folder of its own: the two ends of the
# size range, the preset menu opened and the save dialog opened by real clicks.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
shoot() { HOME="$home" "$build_dir/velmora-render" --screenshot "$@" > /dev/null; }
shoot docs/editor-1.0.png --scale 1.0
shoot docs/editor-0.6.png --scale 0.6
shoot docs/editor-0.4.png --scale 0.4
shoot docs/figures/editor-menu.png --scale 1.0 --click 1027,25   # the preset field
shoot docs/figures/editor-save-dialog.png --scale 1.0 --click 1333,25   # "SAVE"
echo "Plots and figures in docs/figures/, screenshots in docs/, parameter table in docs/user-guide.md"
