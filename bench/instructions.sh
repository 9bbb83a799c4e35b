#!/usr/bin/env bash
# User-space instructions, counted by callgrind, loader included: one 64 KB
# picture to a new target, against the aim of 100,000, which keeps a small
# picture's conversion about as cheap as starting /bin/true; and the cost a
# source byte of a 500-page picture.
set -euo pipefail
source "$(dirname "$0")/common.sh"

if ! command -v valgrind >/dev/null; then
  echo "callgrind: valgrind is not installed"
  exit 0
fi
torvane=$build/torvane
cd "$data"
# ARGS... -> the instructions that callgrind counted
count_instructions() {
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$@" >/dev/null 2>callgrind.log
  awk '/Collected :/ { print $NF }' callgrind.log
}
small=$(picture 4 2)
rm -f "$small.DAT"
instructions=$(LC_ALL=C.UTF-8 count_instructions "$torvane" "$small")
awk -v i="$instructions" 'BEGIN {
  printf "one 64 KB picture, UTF-8 console: %d instructions, %.2f of the aim of 100000\n", i, i / 100000 }'
name=$(picture 4 500)
size=$(stat -c %s "$name.KRU")
rm -f "$name.DAT"
instructions=$(count_instructions "$torvane" "$name")
awk -v i="$instructions" -v s="$size" 'BEGIN {
  printf "500 pages, 4 planes: %d instructions for %d source bytes, %.3f a byte\n", i, s, i / s }'
rm -f "$small.DAT" "$name.DAT" callgrind.out callgrind.log
