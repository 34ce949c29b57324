#!/bin/sh
# Runs every test of one build folder. Tests that need a display run under
# Xvfb (xvfb-run) when no display is there; Qt tests use the offscreen
# platform either way.
set -e
build=$1
jobs=${2:-$(nproc)}
src=$(cd "$(dirname "$0")/.." && pwd)
export VOCANTRA_SOURCE_DIR="$src"
export VOCANTRA_BUILD_DIR=$(cd "$build" && pwd)
export LSAN_OPTIONS="suppressions=$src/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
if [ -z "$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j "$jobs" --output-on-failure --timeout 300
fi
exec ctest -j "$jobs" --output-on-failure --timeout 300
