#!/usr/bin/env bash
# The in-memory microbenchmark of the page conversion (bench/convert_bench.cc).
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ -x "$build/convert_bench" ]; then
  "$build/convert_bench" --benchmark_min_time=0.2
else
  echo "microbenchmark: not built (needs libbenchmark-dev)"
fi
