#!/usr/bin/env bash
# torvane-view's saves of PNG files under Xvfb, on a small tmpfs of its
# own (a mount namespace of this test's, unshare -rm where no root is
# needed, so that nothing is left mounted): "Save Page as PNG" writes
# torvane-png's bytes at full size; "Save Every Page as PNG" asks before
# it replaces a file, keeps the file where the user says no, and replaces
# it with torvane-png's bytes where the user says yes; and a save that
# fills the disk, or whose window is closed, takes back every file it made. Exits 77 (skipped) where
# no mount namespace can be made.
#
# usage: tests/with_xvfb.sh Xvfb 1280x1024x24 \
#          window_saves_test.sh VIEWER TORVANE_PNG EXAMPLES
set -euo pipefail
if [ "${TORVANE_SAVES_NAMESPACE:-}" != 1 ]; then
  # As any user where user namespaces are allowed, or as root in a
  # namespace of its own; unshare makes the new mounts private. In a
  # chroot, which allows neither, root mounts the tmpfs where it is and
  # unmounts it at the end.
  for namespace in "unshare -rm" "unshare -m"; do
    if $namespace true 2>/dev/null; then
      TORVANE_SAVES_NAMESPACE=1 exec $namespace "$BASH" "$0" "$@"
    fi
  done
  [ "$(id -u)" = 0 ] || { echo "skipped: no mount namespace can be made, and this is not root"; exit 77; }
fi
viewer=$(realpath "$1") torvane_png=$(realpath "$2") examples=$(realpath "$3")
source "$(dirname "$0")/window_helpers.sh"
on_exit='umount "$work/small" 2>/dev/null'
cd "$work"

# Keys to the window titled $1.
keys_to() {
  local title=$1
  shift
  sleep 0.4
  xdotool search --name "$title" windowactivate --sync 2>/dev/null || true
  xdotool key --clearmodifiers "$@"
}
wait_for_file() {
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}

mkdir small
mount -t tmpfs -o size=256k none small || { echo "skipped: no tmpfs can be mounted here"; exit 77; }

# Save Page as PNG: page 2 of BARS4.KRU, torvane-png's bytes.
cp "$examples/BARS4.KRU" small/
(cd small && "$torvane_png" --page 2 -o ../reference-2.png BARS4.KRU)
start --zoom 1 --page 2 small/BARS4.KRU
if wait_for_title "BARS4.KRU — page 2 of 2"; then
  keys_to "BARS4.KRU — page 2" ctrl+shift+s
  if wait_for_title "Save Page as PNG"; then
    keys_to "Save Page as PNG" Return
    if wait_for_file small/BARS4.KRU-2.png; then
      cmp small/BARS4.KRU-2.png reference-2.png ||
        fail "Save Page as PNG did not write torvane-png's bytes ($(stat -c %s small/BARS4.KRU-2.png) B)"
    else
      fail "Save Page as PNG wrote nothing"
    fi
  fi
fi

# Save Every Page as PNG over a file of the user's own: asked, No keeps it.
rm -f small/BARS4.KRU-2.png
echo "the user's own" >small/BARS4.KRU-1.png
keys_to "BARS4.KRU — page 2" ctrl+alt+s
if wait_for_title "Save Every Page as PNG"; then
  keys_to "Save Every Page as PNG" Return
  if wait_for_title "Replace Files?"; then
    keys_to "Replace Files?" Escape
    sleep 1
    [ "$(cat small/BARS4.KRU-1.png)" = "the user's own" ] || fail "a file was replaced that the user kept"
    [ ! -e small/BARS4.KRU-2.png ] || fail "the save went on after the user said no"
    # Asked again, Replace writes torvane-png's pages.
    keys_to "BARS4.KRU — page 2" ctrl+alt+s
    wait_for_title "Save Every Page as PNG" && keys_to "Save Every Page as PNG" Return
    if wait_for_title "Replace Files?"; then
      keys_to "Replace Files?" alt+r
      wait_for_file small/BARS4.KRU-2.png || fail "Replace saved no pages"
      sleep 0.5
      (cd small && "$torvane_png" -o ../reference-1.png --page 1 BARS4.KRU)
      cmp small/BARS4.KRU-1.png reference-1.png || fail "page 1 replaced is not torvane-png's bytes"
      cmp small/BARS4.KRU-2.png reference-2.png || fail "page 2 saved is not torvane-png's bytes"
    fi
  fi
fi
stop
rm -f small/*

# A save that fills the disk: the picture lies elsewhere, behind a link,
# and its pages of noise fill the tmpfs on the way; every file that the
# save made is taken back.
{ koru_header 40 200 40; head -c $((4 * 40 * 200 * 40)) /dev/urandom; } >NOISE.KRU
ln -s "$work/NOISE.KRU" small/NOISE.KRU
# Saves every page of NOISE.KRU into small/ and waits for the save to end:
# the count of its page files stays the same for 2 seconds.
save_noise() {
  keys_to "NOISE.KRU — page 1" ctrl+alt+s
  wait_for_title "Save Every Page as PNG" || return 0
  keys_to "Save Every Page as PNG" Return
  local count=-1 same=0
  while [ "$same" -lt 20 ]; do
    local now
    now=$(find small -name '*.png' | wc -l)
    if [ "$now" = "$count" ]; then same=$((same + 1)); else same=0 count=$now; fi
    sleep 0.1
  done
}
start --zoom 1 small/NOISE.KRU
if wait_for_title "NOISE.KRU — page 1 of 40"; then
  # With room, every page: the same keys then reach a save that fails.
  mount -o remount,size=4m small
  save_noise
  made=$(find small -name '*.png' | wc -l)
  [ "$made" -eq 40 ] || fail "with room, Save Every Page wrote $made of 40 pages"
  rm -f small/*.png
  mount -o remount,size=256k small
  save_noise
  left=$(find small -name '*.png' | wc -l)
  [ "$left" -eq 0 ] || fail "the save that filled the disk left $left page files"
  [ "$(df --output=used -k small | tail -1)" -lt 64 ] || fail "the failed save left the disk full"
  kill -0 "$viewer_pid" 2>/dev/null || fail "the viewer ended on a full disk"
fi
stop

# A window closed during a save: the save stops, and the program ends
# only once it has taken back what it made.
# Pages of base64 text deflate slowly enough, some 25 ms each, for the
# window to close while they are saved.
{ koru_header 1024 200 40; head -c $((3 * 1024 * 200 * 40)) /dev/urandom | base64 -w 0; } >LONG.KRU
rm -f small/*
mount -o remount,size=64m small
ln -s "$work/LONG.KRU" small/LONG.KRU
start --zoom 1 small/LONG.KRU
if wait_for_title "LONG.KRU — page 1 of 40"; then
  keys_to "LONG.KRU — page 1" ctrl+alt+s
  if wait_for_title "Save Every Page as PNG"; then
    keys_to "Save Every Page as PNG" Return
    for _ in $(seq 100); do [ -n "$(find small -name '*.png')" ] && break; sleep 0.05; done
    [ -n "$(find small -name '*.png')" ] || fail "the save of 40 large pages never began"
    xdotool search --name "LONG.KRU — page 1" windowactivate 2>/dev/null || true
    xdotool key --clearmodifiers ctrl+w
    for _ in $(seq 200); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$viewer_pid" 2>/dev/null && fail "the viewer did not end after its window closed"
    left=$(find small -name '*.png' | wc -l)
    [ "$left" -eq 0 ] || fail "a save stopped by closing its window left $left page files"
  fi
fi
stop

finish "Save Page as PNG wrote torvane-png's bytes, Save Every Page asked before replacing and took back its files on a full disk"
