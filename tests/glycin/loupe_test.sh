#!/usr/bin/env bash
# GNOME's image viewer, Loupe, opens BARS4.KRU through the built 2+ loader,
# under Xvfb (tests/with_xvfb.sh), and shows page 1 as torvane-png draws
# it, pixel for pixel: glycin finds the loader through the tests' own
# conf.d (GLYCIN_DATA_DIR) and the MIME type in their own database
# (XDG_DATA_DIRS). Without a GPU, GTK draws only with GSK_RENDERER=cairo.
#
# usage: loupe_test.sh LOUPE TORVANE_PNG CONTAINS_IMAGE GLYCIN_FILES EXAMPLES
set -euo pipefail
loupe=$1 torvane_png=$2 contains_image=$3 files=$4 examples=$5
dir=$(mktemp -d)
viewer=
stop() {
  [ -z "$viewer" ] || { kill "$viewer" 2>/dev/null; wait "$viewer" 2>/dev/null; } || true
  rm -rf "$dir"
}
trap stop EXIT
cd "$dir"
cp "$examples/BARS4.KRU" .
"$torvane_png" --page 1 --format pnm -o page.pnm BARS4.KRU

# A session bus of its own, where dbus-run-session is there: Loupe is a
# GApplication, which registers its name there.
session=()
if command -v dbus-run-session >/dev/null; then session=(dbus-run-session --); fi
env GLYCIN_DATA_DIR="$files" XDG_DATA_DIRS="$files/share:/usr/share" GSK_RENDERER=cairo \
  GDK_BACKEND=x11 GTK_A11Y=none NO_AT_BRIDGE=1 HOME="$dir" \
  "${session[@]}" "$loupe" "$dir/BARS4.KRU" >loupe.log 2>&1 &
viewer=$!
for _ in $(seq 60); do
  sleep 0.5
  kill -0 "$viewer" 2>/dev/null || { cat loupe.log; echo "Loupe ended before it showed the picture"; exit 1; }
  xwd -root -silent | xwdtopnm >screen.pnm 2>/dev/null
  if where=$("$contains_image" screen.pnm page.pnm); then
    echo "Loupe shows page 1 of BARS4.KRU as torvane-png draws it, $where"
    exit 0
  fi
done
tail -n 20 loupe.log
echo "Loupe did not show page 1 of BARS4.KRU within 30 s"
exit 1
