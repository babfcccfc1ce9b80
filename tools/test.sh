#!/usr/bin/env bash
# Builds everything and runs every test; ends with ctest's summary.
# usage: tools/test.sh [BUILD_DIR]
# Every test includes the Windows module: it is cross-built with MinGW-w64 and
# tested under wine (ctest label "windows"). VELMORA_WINDOWS_TESTS=OFF skips it
# for a quicker Linux-only run. The fuzz targets are built with clang and its
# sanitizers and each runs for VELMORA_FUZZ_SECONDS (60; label "fuzz");
# VELMORA_FUZZ_TESTS=OFF skips them.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"

windows="${VELMORA_WINDOWS_TESTS:-ON}"
fuzz="${VELMORA_FUZZ_TESTS:-ON}"

# Everything the run needs, worked out before it starts: as root it is installed; otherwise
# one line for a root shell covers it all. Without root the run goes on with the parts whose
# packages are there, and says which it leaves out.
groups=(build test docs)
# The release files are made and installed from the Windows job's builds (label "package").
[ "$windows" = ON ] && groups+=(windows package)
# The Windows job builds libpng, libjpeg and expat from Debian's source packages, once.
[ "$windows" = ON ] && [ ! -f "$build_dir/windows/deps/.image-libs" ] && groups+=(sources)
[ "$fuzz" = ON ] && groups+=(fuzz)
# A real DAW, Ardour headless, renders and recalls sessions (ctest label "daw").
groups+=(daw)

if [ "$(id -u)" -eq 0 ]; then
    tools/install-deps.sh "${groups[@]}"
elif ! tools/install-deps.sh "${groups[@]}"; then
    if ! tools/install-deps.sh --check build test docs; then
        echo "Then run tools/test.sh again." >&2
        exit 1
    fi
    if [ "$windows" = ON ] && ! tools/install-deps.sh --check windows package $([[ " ${groups[*]} " == *" sources "* ]] && echo sources); then
        windows=OFF
        echo "Going on without the Windows job until that line has run." >&2
    fi
    if [ "$fuzz" = ON ] && ! tools/install-deps.sh --check fuzz; then
        fuzz=OFF
        echo "Going on without the fuzz targets until that line has run." >&2
    fi
    tools/install-deps.sh --check daw || echo "Going on without the DAW tests until that line has run." >&2
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=ON \
    -DVELMORA_WINDOWS_TESTS="$windows" -DVELMORA_FUZZ_TESTS="$fuzz" \
    -DVELMORA_FUZZ_SECONDS="${VELMORA_FUZZ_SECONDS:-60}"
cmake --build "$build_dir" -j "$(tools/jobs.sh)"
cd "$build_dir"
# Editors and JUCE's message loop want a display; Xvfb gives one headless.
status=0
xvfb-run -a -s "-screen 0 2560x1440x24" ctest --output-on-failure -j "$(nproc)" || status=$?

# The parts left out, which the summary above does not name.
validators=$(sed -n 's/^VELMORA_VALIDATORS_DIR:PATH=//p' CMakeCache.txt)
if [ ! -x "$validators/vst3-validator" ] || [ ! -x "$validators/pluginval" ]; then
    echo "Not run: the validators (vst3-validator, pluginval): not found in $validators (-DVELMORA_VALIDATORS_DIR=...)."
fi
[ "$windows" = ON ] || echo "Not run: the Windows job."
[ "$fuzz" = ON ] || echo "Not run: the fuzz targets."
grep -q '^VELMORA_ARDOUR_LUA:FILEPATH=.*NOTFOUND' CMakeCache.txt && echo "Not run: the DAW tests (no Ardour)."
exit $status
