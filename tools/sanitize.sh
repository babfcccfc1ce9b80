#!/usr/bin/env bash
# Builds the whole test suite with sanitizers and runs it.
# usage: tools/sanitize.sh address|thread [BUILD_DIR]
#   address: AddressSanitizer and UndefinedBehaviorSanitizer, every suite
#            (the real-time suite skips itself: the sanitizer owns the heap).
#   thread:  ThreadSanitizer, the suites where an audio thread runs against the
#            message thread (host stress and agreement, automation, the editor
#            opened and closed while presets load, states restore and parameters
#            move, real-time, presets and state, the message thread's lock).
# Debug builds with frame pointers; JUCE is compiled once more per mode.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:?usage: tools/sanitize.sh address|thread [BUILD_DIR]}"
build_dir="${2:-build-$mode}"

case "$mode" in
    address) flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined"; tests="" ;;
    thread)  flags="-fsanitize=thread"; tests="HostStress|HostAgreement|SampleOffsetAutomation|HostedEditorStress|RealtimeSafety|PresetManager|StateHost|HostState|MessageManagerLock" ;;
    *) echo "sanitize: unknown mode '$mode'" >&2; exit 2 ;;
esac

# Sanitized tests run several times slower, and each keeps more than one core busy (an audio
# thread against the message thread): fewer at once on a small machine, and longer limits.
cores=$(nproc)
if [ "$mode" = thread ]; then test_jobs=$(( cores / 2 > 0 ? cores / 2 : 1 )); else test_jobs=$cores; fi
test_jobs=${JOBS:-$test_jobs}
timeout=$(( 300 * (cores < 8 ? (8 + cores - 1) / cores : 1) ))

tools/install-deps.sh build test
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_BUILD_TESTS=ON -DVELMORA_WINDOWS_TESTS=OFF \
    -DVELMORA_TEST_TIMEOUT="$timeout" \
    -DCMAKE_C_FLAGS="$flags -fno-omit-frame-pointer" -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
cmake --build "$build_dir" -j "${JOBS:-$(tools/jobs.sh)}"

# The plug-in is loaded into test programs that already carry the sanitizer's
# runtime; leaks of the framework's singletons at exit are not ours to report.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan-suppressions.txt"

cd "$build_dir"
echo "Running the tests $test_jobs at a time, each allowed $timeout s ($cores cores)"
start=$SECONDS
status=0
if [ -n "$tests" ]; then
    xvfb-run -a -s "-screen 0 2560x1440x24" ctest --output-on-failure -j "$test_jobs" -R "$tests" || status=$?
else
    xvfb-run -a -s "-screen 0 2560x1440x24" ctest --output-on-failure -j "$test_jobs" -LE "windows|validators|daw" || status=$?
fi
echo "Sanitizer tests ($mode): $((SECONDS - start)) s"
exit $status
