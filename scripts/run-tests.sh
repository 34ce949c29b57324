#!/bin/sh
# Runs every test of one build folder. Tests that need a display run under
# Xvfb (xvfb-run) when no display is there.
set -e
build=$1
jobs=${2:-$(nproc)}
cd "$build"
if [ -z "$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j "$jobs" --output-on-failure --timeout 300
fi
exec ctest -j "$jobs" --output-on-failure --timeout 300
