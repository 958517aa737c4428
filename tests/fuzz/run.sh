#!/usr/bin/env bash
# Builds the fuzz targets for the host and runs them.
# Usage: run.sh BUILD-DIR seeds          each seed input once
#        run.sh BUILD-DIR SECONDS        each target for SECONDS, from the seeds
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
mode="$2"
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
for corpus in "$here"/corpus/*/; do
    target="$(basename "$corpus")"
    fuzzer="$build/fuzz_$target"
    if [ "$mode" = seeds ]; then
        "$fuzzer" "$corpus"* >/dev/null 2>"$build/$target.log" || { cat "$build/$target.log"; exit 1; }
        echo "fuzz_$target: $(ls "$corpus" | wc -l) seeds clean"
    else
        # New inputs go to a work corpus in the build tree, not into the repository.
        mkdir -p "$build/work/$target"
        status=0
        "$fuzzer" "$build/work/$target" "$corpus" -max_total_time="$mode" >"$build/$target.log" 2>&1 || status=$?
        if [ "$status" -ne 0 ]; then tail -40 "$build/$target.log"; exit 1; fi
        echo "fuzz_$target: $(grep -E '^Done' "$build/$target.log")"
    fi
done
