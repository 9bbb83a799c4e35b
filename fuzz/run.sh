#!/usr/bin/env bash
# Runs the fuzzer for a bounded time on the seeds (the sample pictures and
# the edge cases that make_seeds writes) and on the corpus it has grown so
# far. On a crash or a broken property it prints the input that caused it,
# in hex, and exits non-zero; the input is kept in BUILD_DIR/artifacts.
#
# usage: fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail

build=$1
seconds=${2:-60}
seeds=$build/seeds corpus=$build/corpus artifacts=$build/artifacts
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$artifacts"
rm -f "$artifacts"/*
cp examples/*.KRU "$seeds/"
"$build/make_seeds" "$seeds"

set +e
"$build/convert_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
  -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$artifacts/" "$corpus" "$seeds" \
  >"$build/fuzz.log" 2>&1
status=$?
set -e

# The seed and final coverage lines, and the statistics.
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|^INFO: (seed|Loaded|-max_len)' "$build/fuzz.log" || true
if [ "$status" -ne 0 ]; then
  echo "fuzzing failed with status $status; the end of its log:"
  tail -n 60 "$build/fuzz.log"
  for input in "$artifacts"/*; do
    [ -f "$input" ] || continue
    echo "reproducer $input ($(stat -c %s "$input") bytes), to rerun: $build/convert_fuzz $input"
    od -A d -t x1 "$input" | head -n 64
  done
  exit 1
fi
