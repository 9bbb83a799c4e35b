#!/usr/bin/env bash
# torvane-png against its anchors, whole processes, each pair on the same
# pixels: netpbm's pnmtopng on the page as netpbm, gdk-pixbuf-thumbnailer
# on the page as PNG, and over a 1000-page picture torvane-png as it was
# before its rows went through tables (built from BASELINE_REF). The small
# pages run in pairs, A B A B ..., each run writing a new file, and each
# ratio is the median of the pairs' (bench/time_pairs.cc, which reads the
# processor time too); the 1000-page runs go in rounds.
# Then the file sizes against the smallest that optipng -o7 and
# zopflipng make of the same PNG, on the samples and on drawn pages of
# 2040 x 2000 (bench/make_scene.cc), and one small page against the
# torvane-png of BEFORE_REF.
#   ROUNDS=21              pairs of runs for each small page
#   BASELINE_REF=f47527c   the commit whose torvane-png is the one before
#   BEFORE_REF=08186a9     the commit before the large pages' encoding
#   JOBS=$(nproc)          the jobs that build those two
set -euo pipefail
source "$(dirname "$0")/common.sh"

source_dir=$(cd "$(dirname "$0")/.." && pwd)
png=$build/torvane-png
time_pairs=$build/time_pairs
pairs=${ROUNDS:-21}
baseline_ref=${BASELINE_REF:-f47527c}
before_ref=${BEFORE_REF:-08186a9}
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

# REF -> the torvane-png of commit REF, built once from the repository's
# own history and kept with the pictures; nothing where REF is not there.
torvane_png_of() {
  local program=$work/baseline-$1/torvane-png sources=$work/baseline-$1/src
  if [ ! -x "$program" ] && git -C "$source_dir" cat-file -e "$1^{commit}" 2>/dev/null; then
    rm -rf "$sources" && mkdir -p "$sources"
    git -C "$source_dir" archive "$1" | tar -x -C "$sources"
    cmake -S "$sources" -B "$sources/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$sources/build" --target torvane-png --parallel "${JOBS:-$(nproc)}" >/dev/null
    cp "$sources/build/torvane-png" "$program"
    rm -rf "$sources"
  fi
  [ -x "$program" ] && echo "$program"
  return 0
}

before=$(torvane_png_of "$before_ref")
if [ -n "$before" ]; then
  for page in 1 2; do
    figures=$("$time_pairs" "$pairs" a.png "$png" --page $page -o - BARS4.KRU \
                -- b.png "$before" --page $page -o - BARS4.KRU)
    row "KORU page $page to PNG, against the torvane-png of $before_ref" 1.0 "$figures" \
        "$(bytes a.png)" "$(bytes b.png)"
  done
  rm -f a.png b.png
fi

baseline=$(torvane_png_of "$baseline_ref")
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
               before / 1000, ratio, ratio <= 0.5 ? " (met)" : " (missed)"
               page = now / 1000
               printf "| a page, against 0.6 ms | %.3f ms | | %.2f%s | <= 1 |\n", page, page / 0.6,
                      page <= 0.6 ? " (met)" : " (missed)" }'
else
  echo "1000 pages: no torvane-png of $baseline_ref to compare with (not a git checkout)"
fi

# File sizes: torvane-png's PNG against the smaller of what optipng -o7
# and zopflipng make of it, which try every filter, level and strategy.
if command -v optipng >/dev/null && command -v zopflipng >/dev/null; then
  for planes in 3 4; do
    [ -f "scene$planes.KRU" ] || "$build/make_scene" $planes 2040 2000 "scene$planes.KRU"
    [ -f "scene$planes.DAT" ] || "$build/torvane" "scene$planes" >/dev/null
  done
  echo
  echo "| PNG file | torvane-png | optipng -o7 | zopflipng | torvane-png / smallest | target | torvane-png ms |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  for image in BARS4.KRU:1 BARS4.KRU:2 BARS4.DAT:1 BARS4.DAT:2 scene3.KRU:1 scene3.DAT:1 \
               scene4.KRU:1 scene4.DAT:1; do
    name=${image%:*} page=${image#*:}
    "$png" --page "$page" -o mine.png "$name"
    rm -f optipng.png
    optipng -quiet -o7 -out optipng.png mine.png &
    zopflipng -y mine.png zopflipng.png >/dev/null
    wait
    figures=$("$time_pairs" 5 a.png "$png" --page "$page" -o - "$name" -- b.png cat mine.png)
    what="page $page of $name"
    case $name in scene*) what="$what, 2040 x 2000";; esac
    awk -v what="$what" -v mine="$(bytes mine.png)" -v opt="$(bytes optipng.png)" \
        -v zop="$(bytes zopflipng.png)" -v figures="$figures" 'BEGIN {
      split(figures, f, " ")
      least = opt < zop ? opt : zop
      ratio = mine / least
      printf "| %s | %d B | %d B | %d B | %.2f%s | <= 1.15 | %.1f |\n", what, mine, opt, zop, ratio,
             ratio <= 1.15 ? " (met)" : " (missed)", f[1] }'
  done
  rm -f mine.png optipng.png zopflipng.png a.png b.png
else
  echo "file sizes: optipng and zopflipng are not installed (Debian packages optipng, zopfli)"
fi
