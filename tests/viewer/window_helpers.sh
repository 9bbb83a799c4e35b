# What the viewer's window tests share, sourced by each: the window's
# environment under Xvfb, a work directory removed at the end, and the
# helpers that start the viewer, wait for its windows and count failures.
# Before sourcing, set `viewer`; a test may set `on_exit` to a command run
# first at the end.
export GDK_BACKEND=x11 GSK_RENDERER=cairo GTK_A11Y=none NO_AT_BRIDGE=1 LC_ALL=C.UTF-8
# The file chooser keeps its settings in memory, not in a dconf without a bus.
export GSETTINGS_BACKEND=memory
# No desktop portal: the dialogs are GTK's own.
unset DBUS_SESSION_BUS_ADDRESS
work=$(mktemp -d)
viewer_pid=
on_exit=
cleanup() {
  [ -z "$viewer_pid" ] || kill "$viewer_pid" 2>/dev/null || true
  [ -z "$on_exit" ] || eval "$on_exit" || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start() {
  "$viewer" "$@" >"$work/viewer.log" 2>&1 &
  viewer_pid=$!
}
stop() {
  kill "$viewer_pid" 2>/dev/null || true
  wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=
}
# Waits up to 20 seconds for a window whose title holds $1.
wait_for_title() {
  for _ in $(seq 200); do
    if xdotool search --name "$1" >/dev/null 2>&1; then return 0; fi
    kill -0 "$viewer_pid" 2>/dev/null || { fail "the viewer ended waiting for '$1': $(cat "$work/viewer.log")"; return 1; }
    sleep 0.1
  done
  fail "no window titled '$1'; titles: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' '|')"
  return 1
}
# The end: the log where anything failed, and the test's status.
finish() {
  [ "$failures" -eq 0 ] || { cat "$work/viewer.log" 2>/dev/null; exit 1; }
  echo "$1"
}

# A KORU header of four planes: ROW_BYTES ROWS PAGES, little-endian at
# their offsets, the table empty; the page's bytes follow it.
koru_header() {
  le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8)))"; }
  printf '\045\000KORU'; head -c 8 /dev/zero
  le16 "$1"; le16 "$2"; head -c 4 /dev/zero; le16 "$3"
  head -c 12 /dev/zero; le16 48; le16 48; head -c 8 /dev/zero
}
