#!/usr/bin/env bash
# torvane-png against its anchors, whole processes, each pair on the same
# pixels: netpbm's pnmtopng on the page as netpbm, gdk-pixbuf-thumbnailer
# on the page as PNG, and torvane-png as it was before its rows went
# through tables (built from BASELINE_REF) over a 1000-page picture. Runs
# go in turn, A B A B ..., and each ratio is the median of the pairs'
# (bench/time_pairs.cc); then the 128-pixel thumbnails of two crafted
# headers that claim 32767 rows of 32767 bytes.
#
# usage: bench/png.sh [BUILD_DIR]
#   ROUNDS=21                 pairs of runs for each small page
#   LONG_ROUNDS=5             pairs of runs of the 1000-page picture
#   BASELINE_REF=f47527c      the commit whose torvane-png is "before"
#   BENCH_DATA=BUILD_DIR/bench-data   where the pictures are written and kept
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
png=$build/torvane-png
time_pairs=$build/time_pairs
rounds=${ROUNDS:-21}
long_rounds=${LONG_ROUNDS:-5}
baseline_ref=${BASELINE_REF:-f47527c}
data=$(realpath -m "${BENCH_DATA:-$build/bench-data}")/png
mkdir -p "$data"
cd "$data"

echo "torvane-png against its anchors: whole processes, $rounds pairs in turn, medians"
echo
[ -x "$png" ] || { echo "torvane-png was not built (it needs libpng-dev)"; exit 0; }

# The pictures: the bundled four-plane sample, its .DAT, and page 1 of
# each as the anchors take it.
cp "$source_dir/examples/BARS4.KRU" .
"$build/torvane" BARS4 >/dev/null
"$png" --page 1 -f pnm -o BARS4.KRU-1.ppm BARS4.KRU
"$png" --page 1 -f pnm -o BARS4.DAT-1.pbm BARS4.DAT
"$png" --page 1 -o BARS4.KRU-1.png BARS4.KRU
"$png" --page 1 -o BARS4.DAT-1.png BARS4.DAT

bytes() { stat -c %s "$1"; }

# One line of the table: what, the pair's figures, the sizes, the target.
row() {  # WHAT TARGET FIGURES A_BYTES B_BYTES
  local what=$1 target=$2 a_bytes=${4:--} b_bytes=${5:--}
  read -r a_wall a_cpu b_wall b_cpu wall_ratio cpu_ratio <<<"$3"
  awk -v w="$what" -v t="$target" -v aw="$a_wall" -v ac="$a_cpu" -v bw="$b_wall" -v bc="$b_cpu" \
      -v wr="$wall_ratio" -v cr="$cpu_ratio" -v ab="$a_bytes" -v bb="$b_bytes" 'BEGIN {
    met = t == "-" ? "" : (wr <= t + 0 ? " (met)" : " (missed)")
    printf "| %s | %.2f ms, %s B | %.2f ms, %s B | %.2f%s | %.2f | %s |\n",
           w, aw, ab, bw, bb, wr, met, cr, t == "-" ? "-" : "<= " t }'
}

echo "| page 1 of BARS4 | torvane-png | anchor | ratio, wall | ratio, cpu | target |"
echo "|---|---:|---:|---:|---:|---:|"
have() { command -v "$1" >/dev/null; }
if have pnmtopng; then
  figures=$("$time_pairs" "$rounds" a.png "$png" --page 1 -o - BARS4.KRU -- b.png pnmtopng BARS4.KRU-1.ppm)
  row "KORU page to PNG, against pnmtopng" 0.5 "$figures" "$(bytes a.png)" "$(bytes b.png)"
  figures=$("$time_pairs" "$rounds" a.png "$png" --page 1 -o - BARS4.DAT -- b.png pnmtopng BARS4.DAT-1.pbm)
  row ".DAT page to PNG, against pnmtopng" 0.7 "$figures" "$(bytes a.png)" "$(bytes b.png)"
else
  echo "| pages to PNG | pnmtopng is not installed (Debian package netpbm) | | | | |"
fi
if have gdk-pixbuf-thumbnailer; then
  figures=$("$time_pairs" "$rounds" +a.png "$png" --page 1 --size 128 -o a.png BARS4.KRU \
                 -- +b.png gdk-pixbuf-thumbnailer -s 128 BARS4.KRU-1.png b.png)
  row "KORU page, 128-pixel thumbnail, against gdk-pixbuf-thumbnailer" 0.4 "$figures" \
      "$(bytes a.png)" "$(bytes b.png)"
  figures=$("$time_pairs" "$rounds" +a.png "$png" --page 1 --size 128 -o a.png BARS4.DAT \
                 -- +b.png gdk-pixbuf-thumbnailer -s 128 BARS4.DAT-1.png b.png)
  row ".DAT page, 128-pixel thumbnail, against gdk-pixbuf-thumbnailer" - "$figures" \
      "$(bytes a.png)" "$(bytes b.png)"
else
  echo "| thumbnails | gdk-pixbuf-thumbnailer is not installed (Debian package libgdk-pixbuf2.0-bin) | | | | |"
fi

# The torvane-png of BASELINE_REF, built once from the repository's own
# history and kept with the pictures.
baseline=$data/baseline-$baseline_ref/torvane-png
if [ ! -x "$baseline" ] && git -C "$source_dir" cat-file -e "$baseline_ref^{commit}" 2>/dev/null; then
  sources=$data/baseline-$baseline_ref/src
  rm -rf "$sources" && mkdir -p "$sources"
  git -C "$source_dir" archive "$baseline_ref" | tar -x -C "$sources"
  cmake -S "$sources" -B "$sources/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$sources/build" --target torvane-png --parallel "$(nproc)" >/dev/null
  cp "$sources/build/torvane-png" "$baseline"
  rm -rf "$sources"
fi
if [ -x "$baseline" ]; then
  [ -f P4X1000.KRU ] || "$build/make_koru" 4 1000 P4X1000.KRU
  # Each run draws all 1000 pages into an empty directory of its own.
  new_times=() old_times=()
  for ((run = 0; run < long_rounds + 1; run++)); do
    for which in new old; do
      rm -rf pages && mkdir pages
      program=$png
      [ "$which" = old ] && program=$baseline
      start=$EPOCHREALTIME
      "$program" -d pages P4X1000.KRU
      end=$EPOCHREALTIME
      # The first of each is a warm-up.
      [ "$run" -eq 0 ] && continue
      us=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%d", (e - s) * 1e6 }')
      if [ "$which" = new ]; then new_times+=("$us"); else old_times+=("$us"); fi
    done
  done
  rm -rf pages
  median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  new_us=$(printf '%s\n' "${new_times[@]}" | median)
  old_us=$(printf '%s\n' "${old_times[@]}" | median)
  awk -v n="$new_us" -v o="$old_us" -v r="$baseline_ref" 'BEGIN {
    printf "| per page of a 1000-page picture, against torvane-png of %s | %.3f ms | %.3f ms | %.2f%s | | <= 0.5 |\n",
           r, n / 1e6, o / 1e6, n / o, n / o <= 0.5 ? " (met)" : " (missed)" }'
else
  echo "| per page of a 1000-page picture | no torvane-png of $baseline_ref: not a git checkout | | | | |"
fi

# Headers that claim 32767 rows of 32767 bytes in four planes, page 1
# starting at byte 0 (table_end -4): the thumbnailer's own line, on the
# 48 header bytes alone and on them followed by 1 MB. Their rows past the
# end of the file are black, and cost nothing.
claiming_header() {
  # kind '%' (four planes), 0, "KORU", 8 zeros; row_bytes and rows 32767;
  # 4 zeros; pages 1, page_stride 0; 10 zeros; table_start 48, table_end
  # -4; 8 zeros.
  printf '%%\0KORU\0\0\0\0\0\0\0\0'
  printf '\377\177\377\177\0\0\0\0\1\0\0\0'
  printf '\0\0\0\0\0\0\0\0\0\0\060\0\374\377'
  printf '\0\0\0\0\0\0\0\0'
}
claiming_header >CLAIM.KRU
{ claiming_header; head -c 1048576 /dev/zero | tr '\0' '\125'; } >CLAIM1M.KRU
echo
echo "| crafted header, page 1 as a 128-pixel thumbnail | file bytes | median ms | target |"
echo "|---|---:|---:|---:|"
for picture in CLAIM.KRU CLAIM1M.KRU; do
  figures=$("$time_pairs" "$rounds" +a.png "$png" --page 1 --size 128 -o a.png "$picture" \
                 -- - "$png" --version)
  read -r wall _ <<<"$figures"
  awk -v p="$picture" -v b="$(bytes "$picture")" -v w="$wall" 'BEGIN {
    printf "| %s, 32767 x 32767 bytes claimed | %d | %.2f | < 1000 ms%s |\n", p, b, w,
           w < 1000 ? " (met)" : " (missed)" }'
done
rm -f a.png b.png
