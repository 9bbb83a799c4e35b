#!/usr/bin/env bash
# Real pictures are small and converted a process a file. First the
# README's recipe for a directory tree, as written, on a tree of
# BATCH_FILES two-page four-plane pictures (64 KB each), against the same
# recipe starting /bin/true in torvane's place, the least that starting a
# process a file can cost: on every core and on two (taskset -c 0,1,
# where nproc says 2). Then a batch of 300 converted one at a time in a
# shell loop, against cat copying each in the same loop; into new targets
# (the old ones removed before, untimed) and over the targets of the run
# before.
#   BATCH_FILES=2000   pictures in the recipe's tree
set -euo pipefail
source "$(dirname "$0")/common.sh"

torvane=$build/torvane
batch=$data/batch
mkdir -p "$batch"
small=$(picture 4 2)
for ((i = 1; i <= 300; i++)); do
  [ -f "$batch/P$i.KRU" ] || cp "$data/$small.KRU" "$batch/P$i.KRU"
done

# The recipe's tree: pictures in ten directories.
tree=$data/batch-tree
files=${BATCH_FILES:-2000}
if [ "$(find "$tree" -name '*.KRU' 2>/dev/null | wc -l)" -ne "$files" ]; then
  rm -rf "$tree"
  for ((i = 0; i < files; i++)); do
    mkdir -p "$tree/D$((i % 10))"
    cp "$data/$small.KRU" "$tree/D$((i % 10))/P$i.KRU"
  done
fi
readme=$(dirname "$0")/../README.md
recipe=$(awk '/^torvane=torvane/ { on = 1 } on && /^```/ { exit } on' "$readme")
recipe_body=${recipe#*$'\n'}
# PROGRAM [CPUS]: the recipe with PROGRAM in torvane's place.
run_recipe() {
  local run=(bash -c "torvane=$1"$'\n'"$recipe_body")
  if [ -n "${2:-}" ]; then run=(taskset -c "$2" "${run[@]}"); fi
  (cd "$tree" && "${run[@]}" >/dev/null)
}
prepare_recipe_all() { find "$tree" -name '*.DAT' -delete; }
run_recipe_all() { run_recipe "$torvane"; }
run_true_all() { run_recipe /bin/true; }
prepare_recipe_two() { find "$tree" -name '*.DAT' -delete; }
run_recipe_two() { run_recipe "$torvane" 0,1; }
run_true_two() { run_recipe /bin/true 0,1; }
rounds recipe_all true_all recipe_two true_two
echo "| $files pictures of 64 KB, the README's recipe | torvane ms | /bin/true ms | torvane / true | pictures a second |"
echo "|---|---:|---:|---:|---:|"
for cores in all two; do
  label="on all $(nproc) cores"
  [ "$cores" = all ] || label="on 2 cores (taskset -c 0,1)"
  echo "| $label | $(median_ms "recipe_$cores") | $(median_ms "true_$cores") |" \
       "$(median_ratio "recipe_$cores" "true_$cores") |" \
       "$(awk -v n="$files" -v t="$(median_ms "recipe_$cores")" 'BEGIN { printf "%.0f", n / t * 1000 }') |"
done
find "$tree" -name '*.DAT' -delete
echo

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
