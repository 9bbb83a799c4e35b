#!/usr/bin/env bash
# Runs each fuzzer for a bounded time on the seeds (the sample pictures and
# the edge cases that make_seeds writes, bombs among them) and on the corpus
# it has grown so far: convert_fuzz (torvane) for SECONDS; png_fuzz
# (torvane-png), library_fuzz (the C library, a file handed over a piece at
# a time included) and the front ends' own code, glycin_fuzz (the glycin
# loader), viewer_fuzz (torvane-view's model), qt_fuzz (the Qt plugin) and
# pixbuf_fuzz (the gdk-pixbuf loader), for half as long each. A fuzzer
# that this build lacks, since its libraries were not found, is skipped
# and said so. Every input runs with the programs' own limits, none
# skipped for what its header declares, so an input that takes longer than
# a few seconds is a finding, as a crash is. On a crash, a slow input or a
# broken property it prints the input that caused it, in hex, and exits
# non-zero; the input is kept in BUILD_DIR/artifacts.
#
# usage: fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail

build=$1
seconds=${2:-60}
seeds=$build/seeds artifacts=$build/artifacts
rm -rf "$seeds" "$artifacts"
mkdir -p "$seeds" "$artifacts"
cp examples/*.KRU "$seeds/"
"$build/make_seeds" "$seeds"

failed=0
for fuzzer in convert_fuzz png_fuzz library_fuzz glycin_fuzz viewer_fuzz qt_fuzz pixbuf_fuzz; do
  if [ ! -x "$build/$fuzzer" ]; then
    echo "== $fuzzer skipped: not built here (see the configure notes)"
    continue
  fi
  run_seconds=$seconds
  [ "$fuzzer" != convert_fuzz ] && run_seconds=$(((seconds + 1) / 2))
  corpus=$build/corpus/$fuzzer log=$build/$fuzzer.log
  mkdir -p "$corpus"
  echo "== $fuzzer, $run_seconds s"
  set +e
  # The longest input: at 4 KiB, a picture of 32767 pages that each read
  # their rows from the same bytes still converts within the timeout,
  # sanitizers and all; the work is the bytes it really makes.
  "$build/$fuzzer" -max_total_time="$run_seconds" -print_final_stats=1 -timeout=5 \
    -rss_limit_mb=2048 -max_len=4096 -artifact_prefix="$artifacts/$fuzzer-" "$corpus" "$seeds" \
    >"$log" 2>&1
  status=$?
  set -e
  # The seed and final coverage lines, and the statistics.
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|^INFO: seed' "$log" || true
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "$fuzzer failed with status $status; the end of its log:"
    tail -n 60 "$log"
  fi
done

if [ "$failed" -ne 0 ]; then
  for input in "$artifacts"/*; do
    [ -f "$input" ] || continue
    echo "reproducer $input ($(stat -c %s "$input") bytes); rerun it with:"
    echo "  $build/$(basename "$input" | cut -d- -f1) $input"
    od -A d -t x1 "$input" | head -n 64
  done
  exit 1
fi
