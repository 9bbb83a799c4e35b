#!/usr/bin/env bash
# Times the worst crafted pictures, those whose few bytes declare pages of
# billions of pixels, and the inputs that tell no size: the thumbnailer's
# own line and the full-size drawing of torvane-png, torvane's conversion
# into a file of holes, and standard input past its bound. Medians of RUNS
# runs; peak RSS from /usr/bin/time; the room a .DAT takes from stat.
#
# usage: bench/bombs.sh [BUILD_DIR]
#   RUNS=5   timed runs of each command (at least 5)
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${RUNS:-5}
[ "$runs" -ge 5 ] || { echo "RUNS must be at least 5" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A KORU header: kind, row_bytes, rows, pages, page_stride, table_start,
# table_end, each written little-endian at its offset; the rest zero.
header() {
  python3 - "$@" <<'EOF'
import struct, sys
kind, row_bytes, rows, pages, stride, start, end = map(int, sys.argv[1:8])
h = bytearray(48)
h[0] = kind
h[2:6] = b"KORU"
for offset, value in ((14, row_bytes), (16, rows), (22, pages), (24, stride), (36, start), (38, end)):
    struct.pack_into("<h", h, offset, value)
sys.stdout.buffer.write(bytes(h))
EOF
}
# 48 bytes: four planes, row_bytes = rows = 32767, page 1 at 0.
header 37 32767 32767 1 0 48 -4 >bomb.kru
{ cat bomb.kru; head -c $((1024 * 1024 - 48)) /dev/zero; } >bomb-1mb.kru
# 57 bytes: the same with 60 pages, a table of one terminator and five bytes.
{ header 37 32767 32767 60 0 48 -4; printf '\377\377\0\0\022\064\126\170\232'; } >G64.KRU

now_ns() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_rss_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

# Runs the command RUNS times; prints its median in ms, its status and peak RSS.
measure() {
  local what=$1 times=() start end status=0
  shift
  for ((run = 0; run < runs; run++)); do
    start=$(now_ns)
    status=0
    bash -c "$1" >/dev/null 2>&1 || status=$?
    end=$(now_ns)
    times+=($(((end - start) / 1000)))
  done
  local ms rss
  ms=$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')
  rss=$(peak_rss_kib bash -c "$1" || true)
  printf '| %s | `%s` | %s | %s | %s |\n' "$what" "$2" "$ms" "$status" "${rss:-?}"
}

png=$build/torvane-png
echo "| input | command | ms | status | peak RSS KiB |"
echo "|---|---|---:|---:|---:|"
measure "48-byte bomb" "$png --page 1 --size 128 -o t.png bomb.kru" "torvane-png --page 1 --size 128 -o t.png bomb.kru"
measure "the same, padded to 1 MB" "$png --page 1 --size 128 -o t.png bomb-1mb.kru" "... bomb-1mb.kru"
measure "57-byte bomb, 60 pages" "$png --page 1 -o - G64.KRU" "torvane-png --page 1 -o - G64.KRU"
measure "the same" "$png -f pnm -o - G64.KRU" "torvane-png -f pnm -o - G64.KRU"
measure "the same" "rm -f G64.DAT; $build/torvane G64" "torvane G64"
measure "/dev/zero" "$png --size 128 -o z.png /dev/zero" "torvane-png --size 128 -o z.png /dev/zero"
measure "2 GB of zeros on stdin" "head -c 2G /dev/zero | $png -o s.png -" "head -c 2G /dev/zero | torvane-png -o s.png -"
"$build/torvane" G64 >/dev/null
echo
echo "G64.DAT: $(stat -c %s G64.DAT) bytes, $(($(stat -c %b G64.DAT) * $(stat -c %B G64.DAT))) bytes on disk ($(stat -f -c %T .))"
