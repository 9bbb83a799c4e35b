#!/usr/bin/env bash
# torvane-view's memory and redraws, on the pages that once cost it most:
# a 2,052-byte file declaring one page of 8192 x 8192; such a page whose
# file holds every pixel (32 MB); a 4 MB file of 16 such pages, paged
# through; the format's longest page (320 x 32767) and widest (262136 x 1),
# every row their files' own. For each: the window's peak RSS under Xvfb
# (/usr/bin/time), from the start to the window closed after the paging,
# and the time until the page's title shows; then, in process (view_paint),
# the page's draw, the bytes it keeps, and the median paint of a 1280 x
# 1024 window at fit, 1x and 8x, which is all that a redraw paints.
#
# Held: every peak RSS within VIEW_RSS_MIB (256: GTK's own ~95 MiB, the
# page cache's 96 MiB and a page being drawn), and every paint within 50
# ms; the section fails otherwise.
#
# usage: bench/viewer.sh [BUILD_DIR]
#   VIEW_RSS_MIB=256
set -euo pipefail
bench_dir=$(cd "$(dirname "$0")" && pwd)
source "$bench_dir/common.sh"
viewer=$build/torvane-view
view_paint=$build/view_paint
rss_bound_kib=$(( ${VIEW_RSS_MIB:-256} * 1024 ))
for tool in "$viewer" "$view_paint"; do
  [ -x "$tool" ] || { echo "skipped: $tool was not built"; exit 0; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 0; }
done
cd "$data"

python3 - <<'PY'
import os, random, struct
random.seed(11)
def koru(name, row_bytes, rows, pages, data_bytes):
    if os.path.exists(name):
        return
    h = bytearray(48); h[0] = 0x25; h[2:6] = b"KORU"
    for offset, value in ((14, row_bytes), (16, rows), (22, pages), (36, 48), (38, 48)):
        struct.pack_into("<H", h, offset, value)
    with open(name, "wb") as out:
        out.write(bytes(h))
        out.write(random.randbytes(data_bytes))
koru("VBOMB.KRU", 1024, 8192, 1, 2004)
koru("VFULL.KRU", 1024, 8192, 1, 4 * 1024 * 8192 + 4)
koru("VMANY.KRU", 1024, 8192, 16, 4 * 1024 * 1024)
koru("VTALL.KRU", 40, 32767, 1, 4 * 40 * 32767 + 4)
koru("VWIDE.KRU", 32767, 1, 1, 4 * 32767 + 4)
PY

export GDK_BACKEND=x11 GSK_RENDERER=cairo GTK_A11Y=none NO_AT_BRIDGE=1 LC_ALL=C.UTF-8
export GSETTINGS_BACKEND=memory
unset DBUS_SESSION_BUS_ADDRESS
held=0

# PICTURE PAGES: the window's peak RSS in KiB and the ms until page 1's title.
window_case() {
  local picture=$1 pages=$2 log
  log=$(mktemp)
  local start
  start=$(now_us)
  /usr/bin/time -f %M -o "$log.rss" "$viewer" --zoom 1 "$picture" >"$log" 2>&1 &
  local timed=$!
  local shown=""
  for _ in $(seq 600); do
    if xdotool search --name "$picture — page 1 of" >/dev/null 2>&1; then shown=$(now_us); break; fi
    sleep 0.02
  done
  # Each page in turn, each drawn before the next is asked for.
  for ((page = 2; page <= pages; page++)); do
    xdotool search --name "torvane-view" windowactivate --sync >/dev/null 2>&1 || true
    xdotool key Right
    for _ in $(seq 300); do
      xdotool search --name "page $page of" >/dev/null 2>&1 && break
      sleep 0.02
    done
  done
  xdotool search --name "torvane-view" windowactivate --sync >/dev/null 2>&1 || true
  xdotool key ctrl+w
  wait "$timed" 2>/dev/null || true
  local rss
  rss=$(tail -1 "$log.rss")
  rm -f "$log" "$log.rss"
  echo "$rss ${shown:+$(((shown - start) / 1000))}"
}

echo "| picture | window peak RSS (MiB) | page 1 shown after (ms) |"
echo "|---|---|---|"
run_windows() {
  for case in "VBOMB.KRU 1" "VFULL.KRU 1" "VMANY.KRU 16" "VTALL.KRU 1" "VWIDE.KRU 1"; do
    read -r picture pages <<<"$case"
    read -r rss shown <<<"$(window_case "$picture" "$pages")"
    echo "| $picture ($pages page$([ "$pages" = 1 ] || echo s)) | $((rss / 1024)) | ${shown:-never} |"
    if [ "$rss" -gt "$rss_bound_kib" ]; then
      echo "over the bound: $picture peaked at $((rss / 1024)) MiB" >&2
      echo 1 >"$data/viewer-over"
    fi
  done
}
rm -f "$data/viewer-over"
export -f window_case run_windows now_us
export viewer data rss_bound_kib
bash "$bench_dir/../tests/with_xvfb.sh" Xvfb 1280x1024x24 bash -c run_windows
[ ! -e "$data/viewer-over" ] || held=1

echo
echo "| picture | page | draw (ms) | kept (bytes) | paint at fit (ms) | at 1x | at 8x |"
echo "|---|---|---|---|---|---|---|"
for picture in VBOMB VFULL VMANY VTALL VWIDE; do
  # A page over the pixel limit that its file's bytes allow is refused, as
  # the window refuses it: a row that says so, not a failed bench.
  if ! line=$("$view_paint" "$picture.KRU" "$runs" 2>&1); then
    echo "| $picture.KRU | 1 | not drawn: ${line#view_paint: $picture.KRU: } | | | | |"
    continue
  fi
  echo "$line"
  for ms in $(echo "$line" | awk -F'|' '{ print $6, $7, $8 }'); do
    awk -v ms="$ms" 'BEGIN { exit !(ms > 50) }' && { echo "a paint over 50 ms: $line" >&2; held=1; }
  done
done
exit "$held"
