#!/usr/bin/env bash
# Runs COMMAND under an X server of its own. xvfb-run -a picks a display
# by the lock files in this /tmp alone, and an X server that picks its own
# (-displayfd) starts from :0 too: roots that share the machine's abstract
# sockets, as the clean roots and the package's build of one CI run do,
# then meet on one display, where a client reaches the other root's
# server. So the display is drawn at random from a wide range, and one
# whose abstract socket any root holds (/proc/net/unix), or whose lock file
# this root holds, is passed over; the server tells when it is ready.
# It never resets: a server resets when its last client leaves, and a
# client that comes during the reset, as the next window of a test that
# starts one program after another does, is told "cannot open display".
#
# usage: tests/with_xvfb.sh XVFB GEOMETRY COMMAND...   (GEOMETRY: 1280x1024x24)
set -euo pipefail
xvfb=$1 geometry=$2
shift 2
dir=$(mktemp -d)
server=
stop() {
  [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; } || true
  rm -rf "$dir"
}
trap stop EXIT
# Starts the server on :$1; true once it is ready.
serve() {
  : >"$dir/display"
  "$xvfb" ":$1" -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/server.log" &
  server=$!
  for _ in $(seq 200); do
    [ -s "$dir/display" ] && return 0
    kill -0 "$server" 2>/dev/null || { wait "$server" 2>/dev/null || true; server=; return 1; }
    sleep 0.05
  done
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
  return 1
}
display=
for _ in $(seq 20); do
  candidate=$(( (RANDOM * 32768 + RANDOM) % 28000 + 2000 ))
  grep -q "@/tmp/.X11-unix/X$candidate\$" /proc/net/unix 2>/dev/null && continue
  [ ! -e "/tmp/.X$candidate-lock" ] || continue
  if serve "$candidate"; then display=$candidate; break; fi
done
[ -n "$display" ] || { cat "$dir/server.log" >&2; echo "with_xvfb.sh: no X server could be started" >&2; exit 1; }
DISPLAY=:$display
export DISPLAY
"$@"
