#!/usr/bin/env bash
# torvane-png against its anchors, whole processes, each pair on the same
# pixels: netpbm's pnmtopng on the page as netpbm, gdk-pixbuf-thumbnailer
# on the page as PNG, by this build's torvane-png and the Debian package's
# (its build options), each beside the control's (common.sh, CONTROL_REF);
# and over a 1000-page picture torvane-png as it was before its rows went
# through tables (built from BASELINE_REF). The small pages run in pairs,
# A B A B ..., each run writing a new file, and each ratio is the median
# of the pairs' (bench/time_pairs.cc, which reads the processor time too);
# the 1000-page runs go in rounds. Then the file sizes on a varied set of
# pages (bench/make_scene.cc) against the smallest that optipng -o7 and
# zopflipng -m make of the same PNG and against pnmtopng -compression 9,
# beside the control's, and one small page against the torvane-png of
# BEFORE_REF.
#   ROUNDS=21              pairs of runs for each small page
#   BASELINE_REF=f47527c   the commit whose torvane-png is the one before
#   BEFORE_REF=08186a9     the commit before the large pages' encoding
#   JOBS=$(nproc)          the jobs that build those and the control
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

# WHAT PNG LIBRARY_DIR: the rows of the torvane-png PNG against the
# anchors, with libtorvane.so.1 from LIBRARY_DIR where it is a package's
# that loads it. One that does not is run with no search path, as the
# installed package is: each directory of LD_LIBRARY_PATH costs every
# library it loads a dozen failed opens.
anchor_rows() {
  local what=$1 png=$2 figures kind name target
  if [ -n "$3" ] && readelf -d "$png" | grep -q 'NEEDED.*\[libtorvane\.so'; then
    export LD_LIBRARY_PATH=$3
  fi
  if command -v pnmtopng >/dev/null; then
    figures=$("$time_pairs" "$pairs" a.png "$png" --page 1 -o - BARS4.KRU -- b.png pnmtopng BARS4.KRU-1.ppm)
    row "$what: KORU page to PNG, against pnmtopng" 0.5 "$figures" "$(bytes a.png)" "$(bytes b.png)"
    figures=$("$time_pairs" "$pairs" a.png "$png" --page 1 -o - BARS4.DAT -- b.png pnmtopng BARS4.DAT-1.pbm)
    row "$what: .DAT page to PNG, against pnmtopng" 0.7 "$figures" "$(bytes a.png)" "$(bytes b.png)"
  else
    echo "| pages to PNG | pnmtopng is not installed (Debian package netpbm) | | | | |"
  fi
  if command -v gdk-pixbuf-thumbnailer >/dev/null; then
    for kind in KRU DAT; do
      name=KORU target=0.4
      [ "$kind" = DAT ] && name=.DAT target=""
      figures=$("$time_pairs" "$pairs" +a.png "$png" --page 1 --size 128 -o a.png BARS4.$kind \
                  -- +b.png gdk-pixbuf-thumbnailer -s 128 BARS4.$kind-1.png b.png)
      row "$what: $name page, 128-pixel thumbnail, against gdk-pixbuf-thumbnailer" "$target" \
          "$figures" "$(bytes a.png)" "$(bytes b.png)"
    done
  else
    echo "| thumbnails | gdk-pixbuf-thumbnailer is not installed (Debian package libgdk-pixbuf2.0-bin) | | | | |"
  fi
  unset LD_LIBRARY_PATH
}

# This build's torvane-png and the Debian package's (its build options),
# each beside the control's (common.sh), in the same run. The packages'
# programs are built with no search path of the build's own (RUNPATH),
# as they are installed: one made the loader look for every library in a
# dozen folders of a build tree that was gone, and in the working
# directory.
package=$(programs_of "package-installed-$head_ref" HEAD "${package_options[@]}" \
          -DCMAKE_SKIP_BUILD_RPATH=ON)
control=$(programs_of "control-$control_ref" "$control_ref")
control_package=$(programs_of "package-control-installed-$control_ref" "$control_ref" \
                  "${control_package_options[@]}" -DCMAKE_SKIP_BUILD_RPATH=ON)
echo "page 1 of BARS4, $pairs pairs in turn, medians"
echo
echo "| what | torvane-png | anchor | ratio, wall | ratio, cpu | target |"
echo "|---|---:|---:|---:|---:|---:|"
anchor_rows "plain build" "$png" ""
[ -z "$control" ] || anchor_rows "plain build of $control_ref" "$control/torvane-png" ""
[ -z "$package" ] || anchor_rows "package" "$package/torvane-png" "$package"
[ -z "$control_package" ] ||
  anchor_rows "package of $control_ref" "$control_package/torvane-png" "$control_package"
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

# File sizes on a varied set of the project's own (bench/make_scene): six
# kinds of page (scene, diffused, ordered, lines, text, noise), 640 x 400
# and 2040 x 2000, three and four planes, each also as its .DAT, and the
# bundled sample's pages: torvane-png's PNG and the control's against the
# smaller of what optipng -o7 and zopflipng -m make of it, which try every
# filter, level and strategy, and against pnmtopng -compression 9; the
# time, 5 pairs in turn, against the control's. The anchors' files are
# made once, in parallel, and kept with the pictures.
if command -v optipng >/dev/null && command -v zopflipng >/dev/null && command -v pnmtopng >/dev/null; then
  set_dir=$work/set
  mkdir -p "$set_dir"
  images=(BARS4.KRU:1 BARS4.KRU:2 BARS4.DAT:1 BARS4.DAT:2)
  for kind in scene diffused ordered lines text noise; do
    for size in 640x400 2040x2000; do
      for planes in 3 4; do
        name=$kind$planes-$size
        [ -f "$set_dir/$name.KRU" ] ||
          "$build/make_scene" "$planes" "${size%x*}" "${size#*x}" "$set_dir/$name.KRU" "$kind"
        [ -f "$set_dir/$name.DAT" ] || "$build/torvane" "$set_dir/$name" >/dev/null
        images+=("set/$name.KRU:1" "set/$name.DAT:1")
      done
    done
  done
  # The anchors' files of each image, from its pixels as torvane-png draws them.
  for image in "${images[@]}"; do
    name=${image%:*} page=${image#*:} base=$work/${image/:/-}
    [ -f "$base.opt.png" ] && [ -f "$base.zop.png" ] && [ -f "$base.p9.png" ] && continue
    "$png" --page "$page" -o "$base.png" "$name"
    "$png" --page "$page" -f pnm -o "$base.pnm" "$name"
    pnmtopng -compression 9 "$base.pnm" >"$base.p9.png" 2>/dev/null
    echo "$base"
  done | xargs -r -P "${JOBS:-$(nproc)}" -I{} sh -c \
    'optipng -quiet -o7 -out {}.opt.png {}.png && zopflipng -m -y {}.png {}.zop.png >/dev/null'
  echo
  echo "| PNG file | torvane-png | torvane-png of $control_ref | optipng -o7 | zopflipng -m | pnmtopng -compression 9 | torvane-png / smallest | of $control_ref / smallest | torvane-png / pnmtopng -9 | torvane-png ms | torvane-png / of $control_ref, time |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  summary=()
  for image in "${images[@]}"; do
    name=${image%:*} page=${image#*:} base=$work/${image/:/-}
    "$png" --page "$page" -o mine.png "$name"
    theirs=$(bytes mine.png) timing="-1 0 -1 0 1 1"
    if [ -n "$control" ]; then
      "$control/torvane-png" --page "$page" -o control.png "$name"
      theirs=$(bytes control.png)
      timing=$("$time_pairs" 5 a.png "$png" --page "$page" -o - "$name" \
                 -- b.png "$control/torvane-png" --page "$page" -o - "$name")
    fi
    line=$(awk -v what="page $page of ${name#set/}" -v mine="$(bytes mine.png)" -v theirs="$theirs" \
               -v opt="$(bytes "$base.opt.png")" -v zop="$(bytes "$base.zop.png")" \
               -v p9="$(bytes "$base.p9.png")" -v timing="$timing" 'BEGIN {
      split(timing, f, " ")
      least = opt < zop ? opt : zop
      printf "| %s | %d B | %d B | %d B | %d B | %d B | %.3f | %.3f | %.3f | %.1f | %.2f |\n", what,
             mine, theirs, opt, zop, p9, mine / least, theirs / least, mine / p9, f[1], f[5] }')
    echo "$line"
    summary+=("$line")
  done
  printf '%s\n' "${summary[@]}" | awk -F'|' '{
      n++; a = $8 + 0; b = $9 + 0; p = $10 + 0; t = $12 + 0
      la += log(a); lb += log(b); lt += log(t)
      if (a > wa) wa = a; if (b > wb) wb = b; if (a > 1.15) ma++; if (b > 1.15) mb++
      if (p > 1) mp++; if (p > wp) wp = p }
    END {
      printf "\nover %d PNG files: torvane-png / smallest %.3f (geometric mean), %.3f at worst, %d over 1.15;", n, exp(la / n), wa, ma
      printf " the control %.3f, %.3f at worst, %d over 1.15; torvane-png larger than pnmtopng -compression 9 on %d (at worst %.3f);", exp(lb / n), wb, mb, mp, wp
      printf " time against the control %.2f (geometric mean)\n", exp(lt / n) }'
  rm -f mine.png control.png a.png b.png
else
  echo "file sizes: optipng and zopflipng are not installed (Debian packages optipng, zopfli)"
fi
