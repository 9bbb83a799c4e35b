#!/usr/bin/env bash
# Large pictures, a process each, against three yardsticks on the same
# source, in the same rounds:
#   cat SOURCE > COPY   what users compare a converter with;
#   the read() floor    bench/floor_copy.c: reads the source in 1 MiB blocks
#                       and writes a plane's share of it to a new file;
#   the mapped floor    bench/floor_mapped.c: maps windows from each 2 MiB
#                       of the file at one 2 MiB-aligned address, folds the
#                       rows with the machine's widest vectors, reserves the
#                       target with fallocate, writes it nameless (O_TMPFILE)
#                       and names it with linkat: the least a converter of
#                       this format can do in one thread.
# and the torvane of the control (common.sh), against the mapped floor.
# Each in three states of the source:
#   large   cached, written in 4 MiB blocks (bench/make_koru);
#   4k      cached, written in 4 KiB pieces (dd bs=4096), as many programs
#           write: the page cache keeps those small pages, and a mapping of
#           them costs more faults than one of large pages;
#   evicted the file's pages dropped before each run (POSIX_FADV_DONTNEED on
#           that file alone, by dd iflag=nocache), read from the disk.
# All write new files, each removed before its run, outside the timing.
# Then the replace path on its own: torvane over the .DAT of the run before,
# which it syncs before the new file takes the name, against the same
# conversion into a new file.
#   PAGES="100 1000 8000 32767"  page counts; 8000 is about 256 MB, 32767 about 1 GB
#   PLANES="3 4"                 plane counts
#   STATES="large 4k evicted"    states of the source; small pictures are
#                                timed in the large state only
set -euo pipefail
source "$(dirname "$0")/common.sh"

torvane=$build/torvane
read_floor=$build/floor_copy
mapped_floor=$build/floor_mapped
page_counts=${PAGES:-"100 1000 8000 32767"}
plane_counts=${PLANES:-"3 4"}
states=${STATES:-"large 4k evicted"}
cd "$data"

# The page cache drops this one file's pages; nothing else.
evict() { dd if="$1" iflag=nocache count=0 status=none; }
prepare_each() { [ "$state" != evicted ] || evict "$source.KRU"; }
prepare_torvane() { rm -f "$source.DAT"; prepare_each; }
run_torvane() { "$torvane" "$source" >/dev/null; }
prepare_cat() { rm -f COPY; prepare_each; }
run_cat() { cat "$source.KRU" >COPY; }
prepare_read_floor() { rm -f FLOOR; prepare_each; }
run_read_floor() { "$read_floor" "$source.KRU" FLOOR "$planes"; }
# The control's torvane (common.sh), where it could be built.
control=$(programs_of "control-$control_ref" "$control_ref")
prepare_control() { rm -f "$source.DAT"; prepare_each; }
run_control() { "$control/torvane" "$source" >/dev/null; }
prepare_mapped_floor() { rm -f FLOOR; prepare_each; }
run_mapped_floor() { "$mapped_floor" "$source.KRU" FLOOR "$planes"; }
# Over the .DAT that the run before left.
run_replacing() { "$torvane" "$source" >/dev/null; }

echo "$runs rounds, the order rotated each round; medians, and ratios as the median of each"
echo "round's; MB = 10^6 bytes"
echo
echo "| source | planes | pages | source MB | torvane ms | cat ms | read() floor ms | mapped floor ms | torvane / cat | torvane / read() floor | torvane / mapped floor | torvane MB/s | peak RSS KiB | torvane of $control_ref / mapped floor |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
replace_rows=()
for planes in $plane_counts; do
  for pages in $page_counts; do
    name=$(picture "$planes" "$pages")
    size=$(stat -c %s "$name.KRU")
    for state in $states; do
      source=$name
      if [ "$state" != large ] && [ "$pages" -lt 8000 ]; then continue; fi
      if [ "$state" = 4k ]; then
        source=S${name#P}
        dd if="$name.KRU" of="$source.KRU" bs=4096 status=none
      fi
      cat "$source.KRU" >/dev/null  # into the page cache
      if [ -n "$control" ]; then
        rounds torvane cat read_floor mapped_floor control
      else
        rounds torvane cat read_floor mapped_floor
      fi
      rm -f "$source.DAT"
      rss=$(peak_rss_kib "$torvane" "$source")
      awk -v st="$state" -v p="$planes" -v n="$pages" -v s="$size" -v t="$(median_ms torvane)" \
          -v c="$(median_ms cat)" -v f="$(median_ms read_floor)" -v m="$(median_ms mapped_floor)" \
          -v rc="$(median_ratio torvane cat)" -v rf="$(median_ratio torvane read_floor)" \
          -v rm="$(median_ratio torvane mapped_floor)" -v r="$rss" \
          -v k="$([ -n "$control" ] && median_ratio control mapped_floor || echo -)" 'BEGIN {
        printf "| %s | %d | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f | %.0f | %d | %s |\n",
               st, p, n, s / 1e6, t, c, f, m, rc, rf, rm, s / t / 1e3, r, k }'
      if [ "$state" = large ]; then
        rounds torvane replacing
        replace_rows+=("| $planes | $pages | $(median_ms torvane) | $(median_ms replacing) | $(median_ratio replacing torvane) |")
      fi
      rm -f "$source.DAT" COPY FLOOR
      [ "$source" = "$name" ] || rm -f "$source.KRU"
    done
  done
done
echo
echo "| planes | pages | torvane, new .DAT ms | torvane, replacing the .DAT ms | replacing / new |"
echo "|---:|---:|---:|---:|---:|"
printf '%s\n' "${replace_rows[@]}"
