#!/usr/bin/env bash
# Runs every benchmark program of a release build and the timed runs of tools/bench/, then
# judges each figure that has a target or a same-run baseline (tools/benchmark-targets.txt):
# one line each and a summary. A missed target does not fail the run (figures are noisy); a
# benchmark program that fails does.
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
status=0
found=0
while IFS= read -r bench; do
    found=1
    echo "== ${bench#"$build"/}"
    "$bench" --benchmark_out="$results/$(basename "$bench").json" --benchmark_out_format=json ||
        status=1
done < <(find "$build" -type f -name '*_bench' -perm -u+x | sort)
[ $found -eq 1 ] || echo "No benchmarks were built."
# Timed runs of whole programs (the idle suite, the starts): each writes its figures in the
# benchmarks' form.
for harness in "$here"/bench/*; do
    [ -f "$harness" ] && [ -x "$harness" ] || continue
    echo "== tools/bench/$(basename "$harness")"
    "$harness" "$build" "$results/$(basename "$harness").json" || status=1
done
echo "== Judged against tools/benchmark-targets.txt"
python3 "$here/judge-benchmarks.py" "$here/benchmark-targets.txt" "$results"/*.json
exit $status
