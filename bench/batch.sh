#!/usr/bin/env bash
# Real pictures are small and converted a process a file: a batch of 300
# two-page four-plane pictures (64 KB each), each converted in a shell loop,
# against cat copying each in the same loop; into new targets (the old ones
# removed before, untimed) and over the targets of the run before.
set -euo pipefail
source "$(dirname "$0")/common.sh"

torvane=$build/torvane
batch=$data/batch
mkdir -p "$batch"
small=$(picture 4 2)
for ((i = 1; i <= 300; i++)); do
  [ -f "$batch/P$i.KRU" ] || cp "$data/$small.KRU" "$batch/P$i.KRU"
done

convert_all() { for ((i = 1; i <= 300; i++)); do "$torvane" "$batch/P$i" >/dev/null; done; }
copy_all() { for ((i = 1; i <= 300; i++)); do cat "$batch/P$i.KRU" >"$batch/P$i.CPY"; done; }
prepare_torvane_new() { rm -f "$batch"/*.DAT; }
run_torvane_new() { convert_all; }
prepare_cat_new() { rm -f "$batch"/*.CPY; }
run_cat_new() { copy_all; }
run_torvane_replacing() { convert_all; }
run_cat_replacing() { copy_all; }

convert_all
copy_all  # targets for the first round's replacing runs
rounds torvane_new cat_new torvane_replacing cat_replacing
echo "| 300 pictures of 64 KB | torvane ms | cat ms | torvane / cat |"
echo "|---|---:|---:|---:|"
for targets in new replacing; do
  echo "| $targets targets | $(median_ms "torvane_$targets") | $(median_ms "cat_$targets") | $(median_ratio "torvane_$targets" "cat_$targets") |"
done
rm -f "$batch"/*.DAT "$batch"/*.CPY
