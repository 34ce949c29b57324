#!/bin/sh
# Every C++ source of ours is in the one style of .clang-format (the
# clang-format of Debian 12, version 14). Lists the files that are not and
# fails; `scripts/check-format.sh --fix` formats them in place.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if ! command -v clang-format >/dev/null 2>&1; then
    echo "check-format: clang-format is missing (scripts/install-deps.sh installs it)"
    exit 1
fi
files=$(find src tests bench tools -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
    -not -path 'tests/fuzz/corpus/*' 2>/dev/null | sort)
if [ "$1" = "--fix" ]; then
    clang-format -i $files
    exit 0
fi
# One run over all files; each finding names its file.
bad=$(clang-format --dry-run $files 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: .*code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
    echo "check-format: not in the house style (run scripts/check-format.sh --fix):"
    for f in $bad; do echo "  $f"; done
    exit 1
fi
echo "check-format: ok"
