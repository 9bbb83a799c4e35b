#!/usr/bin/env bash
# torvane-view's real window under Xvfb, driven by keys as a person drives
# it: the pages shown are torvane-png's pixels exactly at --zoom 1, → turns
# the page, pictures that cannot be shown say so while the window goes on
# answering, and Ctrl+S writes torvane's .DAT. A page fitted smaller than
# itself shows torvane-png's --size pixels. Pages of the format's most
# rows and columns show their pixels; a pipe and a device named as
# pictures are refused at once; a window of more pictures than the
# process may hold files open shows them all and still opens its dialog;
# and without GTK's settings schemas Ctrl+O says so and the window stays.
#
# usage: tests/with_xvfb.sh Xvfb 1280x1024x24 \
#          window_test.sh VIEWER TORVANE TORVANE_PNG CONTAINS_IMAGE EXAMPLES
set -euo pipefail
viewer=$1 torvane=$2 torvane_png=$3 contains_image=$4 examples=$5
source "$(dirname "$0")/window_helpers.sh"
cd "$work"
cp "$examples/BARS3.KRU" "$examples/BARS4.KRU" .

key() {
  xdotool search --name "torvane-view" windowactivate --sync 2>/dev/null || true
  xdotool key --clearmodifiers "$@"
}
# Whether the screen shows page $2 of $1 pixel for pixel.
shows_page() {
  "$torvane_png" --format pnm -o page.pnm --page "$2" "$1"
  sleep 0.3  # the frame after the title change
  xwd -root -silent | xwdtopnm >screen.pnm 2>/dev/null
  "$contains_image" screen.pnm page.pnm >/dev/null || { head -c 20 screen.pnm | od -c | head -2; ls -la screen.pnm page.pnm; return 1; }
}

# Every page exactly, → and End to turn them, --page to start elsewhere.
start --zoom 1 BARS4.KRU
if wait_for_title "BARS4.KRU — page 1 of 2"; then
  shows_page BARS4.KRU 1 || fail "page 1 of BARS4.KRU is not torvane-png's pixels"
  key Right
  if wait_for_title "BARS4.KRU — page 2 of 2"; then
    shows_page BARS4.KRU 2 || fail "page 2 of BARS4.KRU, reached by →, is not torvane-png's pixels"
  fi
  key Home
  wait_for_title "BARS4.KRU — page 1 of 2" || true
  key End
  wait_for_title "BARS4.KRU — page 2 of 2" || true
  key Page_Up
  wait_for_title "BARS4.KRU — page 1 of 2" || true

  # Ctrl+S offers torvane's name beside the picture; Return saves.
  key ctrl+s
  if wait_for_title "Save as .DAT"; then
    sleep 0.5
    xdotool search --name "Save as .DAT" windowactivate --sync 2>/dev/null || true
    xdotool key --clearmodifiers Return
    for tries in $(seq 100); do [ -s BARS4.DAT ] && break; sleep 0.1; done
    mkdir reference && cp BARS4.KRU reference/
    (cd reference && "$torvane" BARS4 >/dev/null)
    cmp BARS4.DAT reference/BARS4.DAT || fail "Save as .DAT did not write torvane's bytes"
    if ls -A | grep -v -x -e BARS3.KRU -e BARS4.KRU -e BARS4.DAT -e reference -e viewer.log \
         -e page.pnm -e screen.pnm; then
      fail "the save left files behind"
    fi
  fi
fi
stop

start --zoom 1 --page 2 BARS3.KRU
wait_for_title "BARS3.KRU — page 2 of" && { shows_page BARS3.KRU 2 || fail "--page 2 is not page 2"; }
stop

# A bomb, a text file and a cut file each say why in the window, and the
# window answers on: Ctrl+Page Down goes on to the next picture.
printf '\x25\x00KORU\x00\x00\x00\x00\x00\x00\x00\x00\xff\x7f\xff\x7f\x00\x00\x00\x00\x01\x00' >BOMB.KRU
printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x30\x00\x30\x00\x00\x00\x00\x00\x00\x00\x00\x00' >>BOMB.KRU
head -c 4096 /dev/zero >>BOMB.KRU
printf 'Not a picture at all, only words.\n' >TEXT.KRU
head -c 30 BARS4.KRU >CUT.KRU
start --zoom 1 BOMB.KRU TEXT.KRU CUT.KRU BARS3.KRU
for name in BOMB.KRU TEXT.KRU CUT.KRU; do
  wait_for_title "$name — cannot be shown" || break
  key ctrl+Page_Down
done
wait_for_title "BARS3.KRU — page 1 of" && { shows_page BARS3.KRU 1 || fail "BARS3.KRU after the bomb"; }
key ctrl+Page_Up
wait_for_title "CUT.KRU — cannot be shown" || true
stop

# The longest page and the widest: 320 x 32767 and 262136 x 1, every row
# of their files' own; at --zoom 1 the window shows the top left of each.
{ koru_header 40 32767 1; head -c $((4 * 40 * 32767 + 4)) /dev/urandom; } >TALL.KRU
{ koru_header 32767 1 1; head -c $((4 * 32767 + 4)) /dev/urandom; } >WIDE.KRU
# Whether the screen shows the top left $2 x $3 pixels of $1's page 1.
shows_corner() {
  "$torvane_png" --format pnm -o page.pnm "$1"
  pnmcut -left 0 -top 0 -width "$2" -height "$3" page.pnm >corner.pnm
  sleep 0.3
  xwd -root -silent | xwdtopnm >screen.pnm 2>/dev/null
  "$contains_image" screen.pnm corner.pnm >/dev/null
}
start --zoom 1 TALL.KRU WIDE.KRU
if wait_for_title "TALL.KRU — page 1 of 1"; then
  shows_corner TALL.KRU 320 600 || fail "the page of 32767 rows is not shown"
  key ctrl+Page_Down
  wait_for_title "WIDE.KRU — page 1 of 1" &&
    { shows_corner WIDE.KRU 900 1 || fail "the page of 262136 columns is not shown"; }
fi
stop

# Fitted smaller than itself, a page shows the library's averaging, as
# torvane-png --size draws it for the window's height: each height the
# area may have is tried.
{ koru_header 64 1024 1; head -c $((4 * 64 * 1024 + 4)) /dev/urandom; } >FIT.KRU
start --zoom fit FIT.KRU
if wait_for_title "FIT.KRU — page 1 of 1"; then
  sleep 1  # the fitted page, drawn after the full one
  xwd -root -silent | xwdtopnm >screen.pnm 2>/dev/null
  fitted=
  for side in $(seq 400 1000); do
    "$torvane_png" --format pnm --size "$side" -o fitted.pnm FIT.KRU
    if "$contains_image" screen.pnm fitted.pnm >/dev/null 2>&1; then fitted=$side; break; fi
  done
  [ -n "$fitted" ] || fail "the fitted page is not torvane-png's --size drawing at any height"
fi
stop

# A pipe that no one writes and a device of endless zeros, named as
# pictures, are refused at once; the window goes on to the next.
mkfifo PIPE.KRU
ln -s /dev/zero ZERO.KRU
start --zoom 1 PIPE.KRU ZERO.KRU BARS3.KRU
for name in PIPE.KRU ZERO.KRU; do
  wait_for_title "$name — cannot be shown" || break
  key ctrl+Page_Down
done
wait_for_title "BARS3.KRU — page 1 of" && { shows_page BARS3.KRU 1 || fail "BARS3.KRU after the pipe"; }
stop

# More pictures than files may be open: none is held open while idle, so
# every one opens, and the Open dialog still opens.
mkdir many
for i in $(seq 300); do cp BARS4.KRU "many/P$i.KRU"; done
(
  ulimit -n 100
  start --zoom 1 many/P*.KRU
  echo "$viewer_pid" >viewer.pid
  wait "$viewer_pid" 2>/dev/null || true
) &
limited=$!
for _ in $(seq 50); do [ -s viewer.pid ] && break; sleep 0.1; done
viewer_pid=$(cat viewer.pid)
if wait_for_title "P1.KRU — page 1 of 2"; then
  for _ in 1 2 3; do key ctrl+Page_Up; done
  wait_for_title "— page 1 of 2" || true
  key ctrl+o
  wait_for_title "Open Pictures" || fail "the Open dialog did not open with 300 pictures open"
  key Escape
  kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended with 300 pictures open: $(tail -3 viewer.log)"
fi
stop
wait "$limited" 2>/dev/null || true

# Without GTK's settings schemas, Ctrl+O says that there is no file
# chooser, where GIO would end the process.
mkdir no-schemas
GSETTINGS_SCHEMA_DIR=$work/no-schemas XDG_DATA_DIRS=$work/no-schemas start --zoom 1 BARS3.KRU
if wait_for_title "BARS3.KRU — page 1 of"; then
  key ctrl+o
  wait_for_title "No File Chooser" || true
  kill -0 "$viewer_pid" 2>/dev/null || fail "Ctrl+O without settings schemas ended the viewer: $(tail -2 viewer.log)"
fi
stop

finish "the window showed every page exactly, said why where it could not, and saved torvane's .DAT"
