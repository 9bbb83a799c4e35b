#!/usr/bin/env bash
# Large pictures, a process each, against three yardsticks on the same
# source, in the same rounds:
#   cat SOURCE > COPY   what users compare a converter with;
#   the read() floor    bench/floor_copy.c: reads the source in 1 MiB blocks
#                       and writes a plane's share of it to a new file;
#   the mapped floor    bench/floor_mapped.c: maps the file 2 MiB at a time
#                       at one 2 MiB-aligned address, ORs the planes' runs
#                       of each window with the machine's widest vectors,
#                       reserves the target with fallocate, writes it
#                       nameless (O_TMPFILE) and names it with linkat: the
#                       least a converter of this format can do in one
#                       thread, writing as many bytes as torvane's .DAT;
# and the torvane of the control (common.sh), against the mapped floor.
# With REFERENCE_FLOOR set to the C source of another floor (taking SOURCE
# TARGET PLANES OUT_BYTES), it is built here with -O2 -march=native and
# timed in the same rounds, and the mapped floor's time is given over it.
# Each in three states of the source:
#   large   cached, written in 4 MiB blocks (bench/make_koru);
#   4k      cached, written in 4 KiB pieces (dd bs=4096), as many programs
#           write: the page cache keeps those small pages, and a mapping of
#           them costs more faults than one of large pages;
#   evicted the file's pages dropped before each run (POSIX_FADV_DONTNEED on
#           that file alone, by dd iflag=nocache), read from the disk. A
#           disk shared with other work makes single runs wander by two
#           times either way, so this state takes EVICTED_RUNS rounds, and
#           its rows give the middle half of the rounds' ratios beside
#           their median.
# All write new files, each removed before its run, outside the timing.
# Then the replace path on its own: torvane over the .DAT of the run before,
# which it syncs before the new file takes the name, against the same
# conversion into a new file.
#   PAGES="100 1000 8000 32767"  page counts; 8000 is about 256 MB, 32767 about 1 GB
#   PLANES="3 4"                 plane counts
#   STATES="large 4k evicted"    states of the source; small pictures are
#                                timed in the large state only
#   EVICTED_RUNS=3*RUNS          rounds of the evicted state
#   REFERENCE_FLOOR=             another floor's C source, timed beside
set -euo pipefail
source "$(dirname "$0")/common.sh"

torvane=$build/torvane
read_floor=$build/floor_copy
mapped_floor=$build/floor_mapped
page_counts=${PAGES:-"100 1000 8000 32767"}
plane_counts=${PLANES:-"3 4"}
states=${STATES:-"large 4k evicted"}
evicted_runs=${EVICTED_RUNS:-$((3 * runs))}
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
# As many bytes as torvane's .DAT of the same source ($dat_bytes).
prepare_mapped_floor() { rm -f FLOOR; prepare_each; }
run_mapped_floor() { "$mapped_floor" "$source.KRU" FLOOR "$planes" "$dat_bytes"; }
reference_floor=
if [ -n "${REFERENCE_FLOOR:-}" ]; then
  reference_floor=$data/reference_floor
  cc -O2 -march=native -static -o "$reference_floor" "$REFERENCE_FLOOR"
fi
prepare_reference_floor() { rm -f FLOOR; prepare_each; }
run_reference_floor() { "$reference_floor" "$source.KRU" FLOOR "$planes" "$dat_bytes"; }
# Over the .DAT that the run before left.
run_replacing() { "$torvane" "$source" >/dev/null; }

echo "$runs rounds ($evicted_runs for the evicted source), the order rotated each round; medians,"
echo "and ratios as the median of each round's, the middle half of them in brackets for the evicted"
echo "source; MB = 10^6 bytes"
echo
reference_head=""
[ -z "$reference_floor" ] || reference_head=" reference floor ms | mapped floor / reference floor | torvane / reference floor |"
echo "| source | planes | pages | source MB | torvane ms | cat ms | read() floor ms | mapped floor ms | torvane / cat | torvane / read() floor | torvane / mapped floor | torvane MB/s | peak RSS KiB | torvane of $control_ref / mapped floor |$reference_head"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|${reference_floor:+---:|---:|---:|}"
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
      rm -f "$source.DAT"
      "$torvane" "$source" >/dev/null
      dat_bytes=$(stat -c %s "$source.DAT")
      contenders=(torvane cat read_floor mapped_floor)
      [ -z "$control" ] || contenders+=(control)
      [ -z "$reference_floor" ] || contenders+=(reference_floor)
      if [ "$state" = evicted ]; then
        runs=$evicted_runs rounds "${contenders[@]}"
      else
        rounds "${contenders[@]}"
      fi
      rm -f "$source.DAT"
      rss=$(peak_rss_kib "$torvane" "$source")
      ratio() { median_ratio "$@"; }
      [ "$state" != evicted ] || ratio() { echo "$(runs=$evicted_runs median_ratio "$@") [$(runs=$evicted_runs middle_ratios "$@")]"; }
      ms() { if [ "$state" = evicted ]; then runs=$evicted_runs median_ms "$1"; else median_ms "$1"; fi; }
      reference_cells=""
      [ -z "$reference_floor" ] ||
        reference_cells=" $(ms reference_floor) | $(ratio mapped_floor reference_floor) | $(ratio torvane reference_floor) |"
      printf '| %s | %d | %d | %.1f | %s | %s | %s | %s | %s | %s | %s | %.0f | %d | %s |%s\n' \
        "$state" "$planes" "$pages" "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')" "$(ms torvane)" \
        "$(ms cat)" "$(ms read_floor)" "$(ms mapped_floor)" "$(ratio torvane cat)" \
        "$(ratio torvane read_floor)" "$(ratio torvane mapped_floor)" \
        "$(awk -v s="$size" -v t="$(ms torvane)" 'BEGIN { print s / t / 1e3 }')" "$rss" \
        "$([ -n "$control" ] && ratio control mapped_floor || echo -)" "$reference_cells"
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
