#!/usr/bin/env bash
# The gdk-pixbuf loader against gdk-pixbuf's own PNG loader, on the same
# pixels: a KORU picture, and its page 1 as torvane-png writes it. Whole
# processes in pairs, A B A B ... (bench/time_pairs.cc): a 128-pixel
# thumbnail by gdk-pixbuf-thumbnailer, and a full load by load_pixbuf
# (bench/load_pixbuf.c, plain C, as a viewer written in C loads it). Both
# read a loaders.cache of their own, written here by
# gdk-pixbuf-query-loaders over the built module, and a MIME database of
# their own, the system's types and KORU's in one, as an installed system
# has them: a second database beside the system's would make gdk-pixbuf
# look through every magic of the system's for a KORU file in vain, 0.7
# million instructions that no installed system pays. Then the
# instructions of a full load, counted by callgrind.
#   ROUNDS=41   pairs of runs for each line
set -euo pipefail
source "$(dirname "$0")/common.sh"

source_dir=$(cd "$(dirname "$0")/.." && pwd)
module=$build/src/pixbuf/libpixbufloader-koru.so
load=$build/load_pixbuf
time_pairs=$build/time_pairs
pairs=${ROUNDS:-41}
if [ ! -f "$module" ] || [ ! -x "$load" ]; then
  echo "the loader was not built (it needs libgdk-pixbuf-2.0-dev)"
  exit 0
fi
query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0 2>/dev/null || true)
if [ -z "$query" ] || ! command -v gdk-pixbuf-thumbnailer >/dev/null ||
   ! command -v update-mime-database >/dev/null; then
  echo "gdk-pixbuf-query-loaders, gdk-pixbuf-thumbnailer or update-mime-database is missing"
  exit 0
fi
work=$data/loader
mkdir -p "$work/share/mime/packages"
cd "$work"
"$query" "$module" > loaders.cache
cp /usr/share/mime/packages/*.xml "$source_dir/share/mime/packages/torvane.xml" share/mime/packages/
update-mime-database share/mime >/dev/null 2>&1
export GDK_PIXBUF_MODULE_FILE=$work/loaders.cache
export XDG_DATA_DIRS=$work/share

# The pictures: two pages of noise, 64 KB, and a drawn page of 2040 x 2000.
cp "$data/$(picture 4 2).KRU" small.kru
[ -f large.kru ] || "$build/make_scene" 4 2040 2000 large.kru
for name in small large; do "$build/torvane-png" --page 1 -o $name.png $name.kru; done
# What every load costs before any pixel: a process that loads gdk-pixbuf
# and a PNG of one pixel.
"$build/torvane-png" --size 1 -o one.png small.kru

row() {  # WHAT FIGURES: time_pairs' A_WALL A_CPU B_WALL B_CPU WALL_RATIO CPU_RATIO
  awk -v what="$1" -v figures="$2" 'BEGIN {
    split(figures, f, " ")
    printf "| %s | %.2f ms | %.2f ms | %.2f%s | %.2f | <= 0.8 |\n", what, f[1], f[3], f[5],
           f[5] <= 0.8 ? " (met)" : " (missed)", f[6] }'
}

echo "$pairs pairs in turn, medians"
echo
echo "| what | KORU loader | PNG loader | ratio, wall | ratio, cpu | target |"
echo "|---|---:|---:|---:|---:|---:|"
for name in small large; do
  what="64 KB picture"
  [ $name = large ] && what="2040 x 2000 page"
  figures=$("$time_pairs" "$pairs" +a.png gdk-pixbuf-thumbnailer -s 128 $name.kru a.png \
              -- +b.png gdk-pixbuf-thumbnailer -s 128 $name.png b.png)
  row "$what, 128-pixel thumbnail" "$figures"
  figures=$("$time_pairs" "$pairs" - "$load" $name.kru -- - "$load" $name.png)
  row "$what, full load" "$figures"
done
figures=$("$time_pairs" "$pairs" - "$load" one.png -- - "$load" small.png)
awk -v figures="$figures" 'BEGIN { split(figures, f, " ")
  printf "| a 1-pixel PNG, full load: what every load costs | | %.2f ms | | | |\n", f[1] }'
rm -f a.png b.png

if command -v valgrind >/dev/null; then
  echo
  # ARGS... -> the instructions that callgrind counted, loader included
  count() {
    valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$@" >/dev/null 2>callgrind.log
    awk '/Collected :/ { print $NF }' callgrind.log
  }
  for name in small large; do
    awk -v name=$name -v koru="$(count "$load" $name.kru)" -v png="$(count "$load" $name.png)" 'BEGIN {
      printf "full load of the %s picture: %d instructions, the PNG %d: %.2f\n", name, koru, png,
             koru / png }'
  done
  rm -f callgrind.out callgrind.log
fi
