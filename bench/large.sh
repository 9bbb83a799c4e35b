#!/usr/bin/env bash
# Large pictures, a process each, with a warm page cache, against two
# yardsticks on the same source:
#   cat SOURCE > COPY  what users compare a converter with;
#   the floor          bench/floor_copy.c, which reads the source in 1 MiB
#                      blocks and writes a plane's share of it to a new file:
#                      the least that any converter of this format must do.
# All three write new files, each removed before its run, outside the
# timing, as a user converting into an empty directory has it. Then the
# replace path on its own: torvane over the .DAT of the run before, which it
# syncs before the new file takes the name, against the same conversion
# into a new file.
#   PAGES="100 1000 8000 32767"  page counts; 8000 is about 256 MB, 32767 about 1 GB
#   PLANES="3 4"                 plane counts
set -euo pipefail
source "$(dirname "$0")/common.sh"

torvane=$build/torvane
floor=$build/floor_copy
page_counts=${PAGES:-"100 1000 8000 32767"}
plane_counts=${PLANES:-"3 4"}
cd "$data"

prepare_torvane() { rm -f "$name.DAT"; }
run_torvane() { "$torvane" "$name" >/dev/null; }
prepare_cat() { rm -f COPY; }
run_cat() { cat "$name.KRU" >COPY; }
prepare_floor() { rm -f FLOOR; }
run_floor() { "$floor" "$name.KRU" FLOOR "$planes"; }
# Over the .DAT that the run before left.
run_replacing() { "$torvane" "$name" >/dev/null; }

echo "$runs rounds, the order rotated each round; medians, and ratios as the median of each"
echo "round's; MB = 10^6 bytes"
echo
echo "| planes | pages | source MB | torvane ms | cat ms | floor ms | torvane / cat | torvane / floor | torvane MB/s | peak RSS KiB |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
replace_rows=()
for planes in $plane_counts; do
  for pages in $page_counts; do
    name=$(picture "$planes" "$pages")
    size=$(stat -c %s "$name.KRU")
    cat "$name.KRU" >/dev/null  # into the page cache
    rounds torvane cat floor
    rm -f "$name.DAT"
    rss=$(peak_rss_kib "$torvane" "$name")
    awk -v p="$planes" -v n="$pages" -v s="$size" -v t="$(median_ms torvane)" \
        -v c="$(median_ms cat)" -v f="$(median_ms floor)" -v rc="$(median_ratio torvane cat)" \
        -v rf="$(median_ratio torvane floor)" -v r="$rss" 'BEGIN {
      printf "| %d | %d | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.0f | %d |\n",
             p, n, s / 1e6, t, c, f, rc, rf, s / t / 1e3, r }'
    rounds torvane replacing
    replace_rows+=("| $planes | $pages | $(median_ms torvane) | $(median_ms replacing) | $(median_ratio replacing torvane) |")
    rm -f "$name.DAT" COPY FLOOR
  done
done
echo
echo "| planes | pages | torvane, new .DAT ms | torvane, replacing the .DAT ms | replacing / new |"
echo "|---:|---:|---:|---:|---:|"
printf '%s\n' "${replace_rows[@]}"
