#!/usr/bin/env bash
# Times the crafted bombs first (bench/bombs.sh). Measures whole-process
# conversion against `cat SOURCE > COPY` on the same large pictures, in
# turn, with a warm page cache; then a batch of small
# pictures, a process each, against cat in the same loop; then counts
# instructions with callgrind and runs the in-memory microbenchmark.
#
# usage: bench/run.sh [BUILD_DIR]
#   RUNS=5                      timed runs of each command per size (at least 5)
#   PAGES="100 1000 8000 32767" page counts; 32767 pages is about 1 GB
#   PLANES="3 4"                plane counts
#   BENCH_DATA=BUILD_DIR/bench-data   where the pictures are written and kept
set -euo pipefail

build=${1:-build}
torvane=$(realpath "$build/torvane")
make_koru=$(realpath "$build/make_koru")
convert_bench=$(realpath -e "$build/convert_bench" 2>/dev/null || true)
data=${BENCH_DATA:-$build/bench-data}
runs=${RUNS:-5}
page_counts=${PAGES:-"100 1000 8000 32767"}
plane_counts=${PLANES:-"3 4"}
[ "$runs" -ge 5 ] || { echo "RUNS must be at least 5" >&2; exit 1; }
"$(dirname "$0")/bombs.sh" "$build" && echo
mkdir -p "$data"
cd "$data"

now_ns() { date +%s%N; }

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident set size in KiB, as /usr/bin/time -v reports it.
peak_rss_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

picture() {  # PLANES PAGES -> name of the picture, made if missing
  local name="P$1X$2"
  [ -f "$name.KRU" ] || "$make_koru" "$1" "$2" "$name.KRU"
  echo "$name"
}

echo "torvane $("$torvane" 2>/dev/null | head -1 | tr -d '\r' || true)"
echo "machine: $(nproc) cores, $(uname -sr), $(stat -f -c %T .) file system"
echo "$runs runs of each, in turn; medians; MB = 10^6 bytes"
echo
echo "| planes | pages | source MB | torvane ms | cat ms | ratio | torvane MB/s | cat MB/s | torvane peak RSS KiB |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for planes in $plane_counts; do
  for pages in $page_counts; do
    name=$(picture "$planes" "$pages")
    size=$(stat -c %s "$name.KRU")
    cat "$name.KRU" >/dev/null  # warm the page cache
    "$torvane" "$name" >/dev/null
    cat "$name.KRU" >COPY
    torvane_times=() cat_times=()
    for ((run = 0; run < runs; run++)); do
      start=$(now_ns); "$torvane" "$name" >/dev/null; end=$(now_ns)
      torvane_times+=($(((end - start) / 1000)))
      start=$(now_ns); cat "$name.KRU" >COPY; end=$(now_ns)
      cat_times+=($(((end - start) / 1000)))
    done
    torvane_us=$(printf '%s\n' "${torvane_times[@]}" | median)
    cat_us=$(printf '%s\n' "${cat_times[@]}" | median)
    rss=$(peak_rss_kib "$torvane" "$name")
    awk -v p="$planes" -v n="$pages" -v s="$size" -v t="$torvane_us" -v c="$cat_us" -v r="$rss" 'BEGIN {
      printf "| %d | %d | %.1f | %.1f | %.1f | %.2f | %.0f | %.0f | %d |\n",
             p, n, s / 1e6, t / 1e3, c / 1e3, t / c, s / t, s / c, r }'
    rm -f COPY
  done
done

# Real pictures are small and converted a process a file: a batch of 300
# two-page four-plane pictures (64 KB each), each converted in a shell loop,
# against cat copying each in the same loop; to new targets (the old ones
# removed before, untimed) and over the targets of the run before.
batch=$PWD/batch
mkdir -p "$batch"
[ -f P4X2.KRU ] || "$make_koru" 4 2 P4X2.KRU
for ((i = 1; i <= 300; i++)); do
  [ -f "$batch/P$i.KRU" ] || cp P4X2.KRU "$batch/P$i.KRU"
done
batch_loop() {  # torvane|cat -> microseconds for the whole loop
  local start end
  start=$(now_ns)
  if [ "$1" = torvane ]; then
    for ((i = 1; i <= 300; i++)); do "$torvane" "$batch/P$i" >/dev/null; done
  else
    for ((i = 1; i <= 300; i++)); do cat "$batch/P$i.KRU" >"$batch/P$i.CPY"; done
  fi
  end=$(now_ns)
  echo $(((end - start) / 1000))
}
echo
echo "| 300 pictures of 64 KB | torvane ms | cat ms | ratio |"
echo "|---|---:|---:|---:|"
for targets in new replaced; do
  torvane_times=() cat_times=()
  for ((run = 0; run < runs; run++)); do
    [ "$targets" = new ] && rm -f "$batch"/*.DAT
    torvane_times+=($(batch_loop torvane))
    [ "$targets" = new ] && rm -f "$batch"/*.CPY
    cat_times+=($(batch_loop cat))
  done
  torvane_us=$(printf '%s\n' "${torvane_times[@]}" | median)
  cat_us=$(printf '%s\n' "${cat_times[@]}" | median)
  awk -v w="$targets" -v t="$torvane_us" -v c="$cat_us" 'BEGIN {
    printf "| %s targets | %.1f | %.1f | %.2f |\n", w, t / 1e3, c / 1e3, t / c }'
done
rm -f "$batch"/*.DAT "$batch"/*.CPY

echo
if command -v valgrind >/dev/null; then
  rm -f P4X2.DAT
  LC_ALL=C.UTF-8 valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$torvane" P4X2 \
    >/dev/null 2>callgrind.log
  instructions=$(awk '/Collected :/ { print $NF }' callgrind.log)
  echo "callgrind, one 64 KB picture to a new target, UTF-8 console: $instructions user-space instructions, loader included"
  name=$(picture 4 500)
  size=$(stat -c %s "$name.KRU")
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$torvane" "$name" \
    >/dev/null 2>callgrind.log
  instructions=$(awk '/Collected :/ { print $NF }' callgrind.log)
  awk -v i="$instructions" -v s="$size" 'BEGIN {
    printf "callgrind, 500 pages, 4 planes: %d user-space instructions for %d source bytes, %.3f a byte\n",
           i, s, i / s }'
else
  echo "callgrind: valgrind is not installed"
fi

echo
if [ -n "$convert_bench" ]; then
  "$convert_bench" --benchmark_min_time=0.2
else
  echo "microbenchmark: not built (needs libbenchmark-dev)"
fi
