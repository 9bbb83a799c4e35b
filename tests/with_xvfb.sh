#!/usr/bin/env bash
# Runs COMMAND under an X server of its own, on a display that the server
# picks itself (-displayfd). xvfb-run -a picks one by the lock files in this
# /tmp alone: roots that share the machine's abstract sockets, as the clean
# roots of one CI run do, then meet on one display, where the other
# server's cookie shuts this one out. A server that picks its own display
# still shares the abstract socket's name with a server of another root
# on that display: where it can (as root), the server and COMMAND run in a
# network namespace of their own, whose abstract sockets no other sees.
#
# usage: tests/with_xvfb.sh XVFB GEOMETRY COMMAND...   (GEOMETRY: 1280x1024x24)
set -euo pipefail
if [ -z "${TORVANE_XVFB_OWN_NETWORK:-}" ] && unshare -n true 2>/dev/null; then
  TORVANE_XVFB_OWN_NETWORK=1 exec unshare -n bash "$0" "$@"
fi
xvfb=$1 geometry=$2
shift 2
dir=$(mktemp -d)
server=
stop() {
  [ -z "$server" ] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; } || true
  rm -rf "$dir"
}
trap stop EXIT
"$xvfb" -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$dir/display" 2>"$dir/server.log" &
server=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "with_xvfb.sh: the X server named no display" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY
"$@"
