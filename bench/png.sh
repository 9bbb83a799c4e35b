#!/usr/bin/env bash
# torvane-png against its anchors, whole processes, each pair on the same
# pixels: netpbm's pnmtopng on the page as netpbm, gdk-pixbuf-thumbnailer
# on the page as PNG, and over a 1000-page picture torvane-png as it was
# before its rows went through tables (built from BASELINE_REF). The small
# pages run in pairs, A B A B ..., each run writing a new file, and each
# ratio is the median of the pairs' (bench/time_pairs.cc, which reads the
# processor time too); the 1000-page runs go in rounds.
#   ROUNDS=21              pairs of runs for each small page
#   BASELINE_REF=f47527c   the commit whose torvane-png is the one before
set -euo pipefail
source "$(dirname "$0")/common.sh"

source_dir=$(cd "$(dirname "$0")/.." && pwd)
png=$build/torvane-png
time_pairs=$build/time_pairs
pairs=${ROUNDS:-21}
baseline_ref=${BASELINE_REF:-f47527c}
work=$data/png
mkdir -p "$work"
cd "$work"
[ -x "$png" ] || { echo "torvane-png was not built (it needs libpng-dev)"; exit 0; }

# Page 1 of the bundled four-plane sample and of its .DAT, and the same
# pixels as the anchors take them.
cp "$source_dir/examples/BARS4.KRU" .
"$build/torvane" BARS4 >/dev/null
"$png" --page 1 -f pnm -o BARS4.KRU-1.ppm BARS4.KRU
"$png" --page 1 -f pnm -o BARS4.DAT-1.pbm BARS4.DAT
"$png" --page 1 -o BARS4.KRU-1.png BARS4.KRU
"$png" --page 1 -o BARS4.DAT-1.png BARS4.DAT

bytes() { stat -c %s "$1"; }

# One line of the table from time_pairs' figures (A_WALL A_CPU B_WALL
# B_CPU WALL_RATIO CPU_RATIO) and the sizes of the files each wrote.
row() {  # WHAT TARGET FIGURES A_BYTES B_BYTES
  awk -v what="$1" -v target="$2" -v figures="$3" -v a_bytes="$4" -v b_bytes="$5" 'BEGIN {
    split(figures, f, " ")
    verdict = target == "" ? "" : (f[5] <= target + 0 ? " (met)" : " (missed)")
    printf "| %s | %.2f ms, %d B | %.2f ms, %d B | %.2f%s | %.2f | %s |\n", what, f[1], a_bytes,
           f[3], b_bytes, f[5], verdict, f[6], target == "" ? "" : "<= " target }'
}

echo "page 1 of BARS4, $pairs pairs in turn, medians"
echo
echo "| what | torvane-png | anchor | ratio, wall | ratio, cpu | target |"
echo "|---|---:|---:|---:|---:|---:|"
if command -v pnmtopng >/dev/null; then
  figures=$("$time_pairs" "$pairs" a.png "$png" --page 1 -o - BARS4.KRU -- b.png pnmtopng BARS4.KRU-1.ppm)
  row "KORU page to PNG, against pnmtopng" 0.5 "$figures" "$(bytes a.png)" "$(bytes b.png)"
  figures=$("$time_pairs" "$pairs" a.png "$png" --page 1 -o - BARS4.DAT -- b.png pnmtopng BARS4.DAT-1.pbm)
  row ".DAT page to PNG, against pnmtopng" 0.7 "$figures" "$(bytes a.png)" "$(bytes b.png)"
else
  echo "| pages to PNG | pnmtopng is not installed (Debian package netpbm) | | | | |"
fi
if command -v gdk-pixbuf-thumbnailer >/dev/null; then
  for kind in KRU DAT; do
    name=KORU target=0.4
    [ "$kind" = DAT ] && name=.DAT target=""
    figures=$("$time_pairs" "$pairs" +a.png "$png" --page 1 --size 128 -o a.png BARS4.$kind \
                -- +b.png gdk-pixbuf-thumbnailer -s 128 BARS4.$kind-1.png b.png)
    row "$name page, 128-pixel thumbnail, against gdk-pixbuf-thumbnailer" "$target" "$figures" \
        "$(bytes a.png)" "$(bytes b.png)"
  done
else
  echo "| thumbnails | gdk-pixbuf-thumbnailer is not installed (Debian package libgdk-pixbuf2.0-bin) | | | | |"
fi
rm -f a.png b.png

# The torvane-png of BASELINE_REF, built once from the repository's own
# history and kept with the pictures.
baseline=$work/baseline-$baseline_ref/torvane-png
if [ ! -x "$baseline" ] && git -C "$source_dir" cat-file -e "$baseline_ref^{commit}" 2>/dev/null; then
  sources=$work/baseline-$baseline_ref/src
  rm -rf "$sources" && mkdir -p "$sources"
  git -C "$source_dir" archive "$baseline_ref" | tar -x -C "$sources"
  cmake -S "$sources" -B "$sources/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$sources/build" --target torvane-png --parallel "$(nproc)" >/dev/null
  cp "$sources/build/torvane-png" "$baseline"
  rm -rf "$sources"
fi
echo
if [ -x "$baseline" ]; then
  long=$data/$(picture 4 1000).KRU
  # Every page into a directory emptied before the run, outside the timing.
  prepare_now() { rm -rf pages && mkdir pages; }
  run_now() { "$png" -d pages "$long"; }
  prepare_before() { prepare_now; }
  run_before() { "$baseline" -d pages "$long"; }
  rounds now before
  rm -rf pages
  echo "| 1000 pages of 4 planes, 320 x 200 | torvane-png | torvane-png of $baseline_ref | ratio | target |"
  echo "|---|---:|---:|---:|---:|"
  awk -v now="$(median_ms now)" -v before="$(median_ms before)" -v ratio="$(median_ratio now before)" \
      'BEGIN { printf "| a page | %.3f ms | %.3f ms | %.2f%s | <= 0.5 |\n", now / 1000,
               before / 1000, ratio, ratio <= 0.5 ? " (met)" : " (missed)" }'
else
  echo "1000 pages: no torvane-png of $baseline_ref to compare with (not a git checkout)"
fi
