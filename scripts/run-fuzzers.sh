#!/bin/sh
# Runs every libFuzzer target of the fuzz build for a fixed time, all at
# once; any crash or sanitizer report fails the run.
set -e
build=$1
seconds=${2:-60}
corpus_root=$(mktemp -d)
trap 'rm -rf "$corpus_root"' EXIT
pids=""
names=""
for f in "$build"/tests/fuzz/fuzz_*; do
    [ -f "$f" ] && [ -x "$f" ] || continue
    n=$(basename "$f")
    mkdir -p "$corpus_root/$n"
    seeds=$(dirname "$0")/../tests/fuzz/corpus/$n
    [ -d "$seeds" ] || seeds=""
    "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$corpus_root/$n-" "$corpus_root/$n" $seeds >"$corpus_root/$n.log" 2>&1 &
    pids="$pids $!"
    names="$names $n"
done
failed=0
passed=0
set -- $names
for p in $pids; do
    n=$1; shift
    if wait "$p"; then
        passed=$((passed + 1))
        echo "fuzz $n: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$corpus_root/$n.log" | grep -o '[0-9]*$') runs)"
    else
        failed=$((failed + 1))
        echo "fuzz $n: FAILED"
        tail -60 "$corpus_root/$n.log"
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
