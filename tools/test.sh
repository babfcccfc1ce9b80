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

# The Windows job builds libpng and libjpeg from Debian's source packages; without
# deb-src entries only root can add them. Say so and run the Linux tests.
if [ "$windows" = ON ] && [ "$(id -u)" -ne 0 ] && [ ! -d "$build_dir/windows/deps/lib" ] \
    && ! apt-cache showsrc libpng1.6 2>/dev/null | grep '^Package:' > /dev/null; then
    echo "Skipping the Windows job: it needs Debian's source entries (deb-src), which only root can add." >&2
    echo "  Run tools/test.sh once as root, or add deb-src lines for your Debian mirror to /etc/apt/sources.list." >&2
    echo "  VELMORA_WINDOWS_TESTS=OFF tools/test.sh runs the Linux tests without this message." >&2
    windows=OFF
fi
groups=(build test docs)
[ "$windows" = ON ] && groups+=(windows)
[ "$fuzz" = ON ] && groups+=(fuzz)
# A real DAW, Ardour headless, renders and recalls sessions (ctest label "daw").
# Installing it takes root; without root and without Ardour those tests are left out.
if [ "$(id -u)" -eq 0 ] || command -v ardour7-lua > /dev/null; then
    groups+=(daw)
else
    echo "Leaving out the DAW tests: Ardour is not installed (as root: apt-get install --no-install-recommends ardour)." >&2
fi

tools/install-deps.sh "${groups[@]}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=ON \
    -DVELMORA_WINDOWS_TESTS="$windows" -DVELMORA_FUZZ_TESTS="$fuzz" \
    -DVELMORA_FUZZ_SECONDS="${VELMORA_FUZZ_SECONDS:-60}"
cmake --build "$build_dir" -j "$(tools/jobs.sh)"
cd "$build_dir"
# Editors and JUCE's message loop want a display; Xvfb gives one headless.
xvfb-run -a -s "-screen 0 2560x1440x24" ctest --output-on-failure -j "$(nproc)"
