#!/usr/bin/env bash
# The front ends' memory for a file of a few bytes that declares a huge
# page: 2,052 bytes, one page of 8192 x 8192 pixels, of which the file holds
# 2,000 bytes. The library's pixel limit weighs what the file holds of a
# page, so no front end makes the 192 MiB image of it; each is held to
# MEMORY_BOUND_KIB of peak RSS, and the section fails over it. Beside it, a
# page that the file holds whole (the 64 KB sample) for scale. Peak RSS
# from /usr/bin/time, the median of RUNS runs; the Qt readers are the
# build's plugins under QT_PLUGIN_PATH, gdk-pixbuf's a loaders.cache of
# their own (as bench/loader.sh), glycin's the tests' conf.d (where
# libglycin is, on Debian 13), its loader's sandboxed process counted as
# the child it is.
#   MEMORY_BOUND_KIB=65536   the most peak RSS that a front end may take
set -euo pipefail
source "$(dirname "$0")/common.sh"

source_dir=$(cd "$(dirname "$0")/.." && pwd)
bound=${MEMORY_BOUND_KIB:-65536}
work=$data/memory
mkdir -p "$work"
cd "$work"

# One three-plane page of 1024 bytes a plane by 8192 rows, its rows from
# byte 52, after a table of one terminator; 2,000 bytes of them.
python3 - <<'PY'
import struct
h = bytearray(48)
h[2:6] = b"KORU"
for offset, value in ((14, 1024), (16, 8192), (22, 1), (24, 0), (36, 48), (38, 48)):
    struct.pack_into("<h", h, offset, value)
body = bytes(h) + b"\xff\xff\x00\x00" + bytes([0x0F]) * 2000
open("TINY.KRU", "wb").write(body)
PY
cp "$source_dir/examples/BARS4.KRU" BARS4.KRU

median_rss() {
  local values=()
  for ((run = 0; run < runs; run++)); do values+=("$(peak_rss_kib "$@" || true)"); done
  printf '%s\n' "${values[@]}" | median
}

failed=0
# FRONT_END FILE COMMAND...: a table row, and a failure where TINY.KRU is over the bound.
row() {
  local front_end=$1 file=$2
  shift 2
  local status=0
  "$@" >/dev/null 2>&1 || status=$?
  local rss
  rss=$(median_rss "$@")
  local verdict=""
  if [ "$file" = TINY.KRU ] && [ "${rss%.*}" -gt "$bound" ]; then
    verdict=" over the bound of $bound KiB"
    failed=1
  fi
  printf '| %s | %s (%s bytes) | %s | %s%s |\n' "$front_end" "$file" "$(stat -c %s "$file")" \
    "$status" "$rss" "$verdict"
}

echo "| front end | file | status | peak RSS KiB |"
echo "|---|---|---:|---:|"
for major in 5 6; do
  load=$build/load_qt$major
  plugins=$build/qt$major/plugins
  [ -x "$load" ] && [ -d "$plugins" ] || continue
  for file in TINY.KRU BARS4.KRU; do
    row "Qt $major, QImageReader" "$file" env QT_PLUGIN_PATH="$plugins" "$load" "$file"
  done
  row "Qt $major, 16 readers in threads" TINY.KRU env QT_PLUGIN_PATH="$plugins" "$load" TINY.KRU 16
done
module=$build/src/pixbuf/libpixbufloader-koru.so
query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0 2>/dev/null || true)
if [ -f "$module" ] && [ -x "$build/load_pixbuf" ] && [ -n "$query" ] &&
   command -v update-mime-database >/dev/null; then
  "$query" "$module" >loaders.cache
  # The system's types and KORU's in one database, as installed.
  mkdir -p share/mime/packages
  cp /usr/share/mime/packages/*.xml "$source_dir/share/mime/packages/torvane.xml" share/mime/packages/
  update-mime-database share/mime >/dev/null 2>&1
  for file in TINY.KRU BARS4.KRU; do
    row "gdk-pixbuf, gdk_pixbuf_new_from_file" "$file" \
      env GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" XDG_DATA_DIRS="$work/share" \
      "$build/load_pixbuf" "$file"
  done
fi
glycin_files=$build/glycin-test
if [ -x "$build/load_glycin" ] && [ -d "$glycin_files/glycin-loaders" ]; then
  for file in TINY.KRU BARS4.KRU; do
    row "glycin, gly_loader_load" "$file" env GLYCIN_DATA_DIR="$glycin_files" \
      XDG_DATA_DIRS="$glycin_files/share:/usr/local/share:/usr/share" "$build/load_glycin" "$file"
  done
fi
for file in TINY.KRU BARS4.KRU; do
  row "torvane-png" "$file" "$build/torvane-png" -o "$file.png" "$file"
done
echo
echo "TINY.KRU declares 8192 x 8192 pixels; each front end is held to $bound KiB for it."
exit "$failed"
