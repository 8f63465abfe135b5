#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (<build>/fuzz/*_fuzz) for a bounded time each,
# from its seeds (the folder named in <target>.seeds beside it) and a corpus kept in the build.
set -euo pipefail
build=$(cd "${1:?fuzz build directory}" && pwd)
seconds=${2:-60}
status=0
found=0
for fuzzer in "$build"/fuzz/*_fuzz; do
    [ -x "$fuzzer" ] || continue
    found=1
    name=$(basename "$fuzzer")
    corpus="$build/corpus/${name%_fuzz}"
    mkdir -p "$corpus"
    seeds=()
    if [ -f "$fuzzer.seeds" ]; then
        seeds=("$(head -n 1 "$fuzzer.seeds")")
    fi
    echo "== $name: $seconds s"
    if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$build/fuzz/$name-" \
        "$corpus" "${seeds[@]}"; then
        echo "== $name found a failure (see $build/fuzz/$name-*)" >&2
        status=1
    fi
done
if [ "$found" = 0 ]; then
    echo "No fuzz targets in $build/fuzz." >&2
    exit 1
fi
exit $status
