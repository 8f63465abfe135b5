#!/usr/bin/env bash
# Runs every benchmark program of a release build.
set -euo pipefail
build=${1:?build directory}
status=0
found=0
while IFS= read -r bench; do
    found=1
    echo "== ${bench#"$build"/}"
    "$bench" || status=1
done < <(find "$build" -type f -name '*_bench' -perm -u+x | sort)
[ $found -eq 1 ] || echo "No benchmarks were built."
exit $status
