#!/usr/bin/env bash
# tools/install-deps as a newcomer meets it, on a system that has none of
# the packages (an empty dpkg status file), with apt-get, sudo and id
# played by scripts here: without root or sudo it prints the command to
# run, apt-get update first; with sudo it shows apt's progress as it comes
# and keeps the rest for a failure, which prints the same command.
#
# usage: tests/check_install_deps.sh SOURCE_DIR SCRATCH
set -euo pipefail
source=$1 scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/bin"
: >"$scratch/status"
export TORVANE_DPKG_STATUS=$scratch/status
cat >"$scratch/bin/id" <<'SCRIPT'
#!/bin/sh
echo 1000
SCRIPT
cat >"$scratch/bin/apt-get" <<'SCRIPT'
#!/bin/sh
echo "apt-get $*" >>"$APT_CALLS"
[ "$1" = update ] && { echo "Reading package lists..."; exit 0; }
echo "Need to get 266 MB of archives."
echo "Get:1 http://deb.debian.org/debian bookworm/main amd64 cmake amd64 3.25.1-1 [8,692 kB]"
echo "Unpacking cmake (3.25.1-1) ..."
echo "Setting up cmake (3.25.1-1) ..."
exit "${APT_STATUS:-0}"
SCRIPT
chmod +x "$scratch/bin/id" "$scratch/bin/apt-get"
export APT_CALLS=$scratch/calls
# No sudo on PATH here: where this system has one, the first case is left out.
plain_path=$scratch/bin:/usr/bin:/bin
fail=0
expect() {  # WHAT OUTPUT PATTERN
  grep -q -e "$3" <<<"$2" || { echo "$1: no line matching '$3' in:"; echo "$2"; fail=1; }
}
expect_not() {
  if grep -q -e "$3" <<<"$2"; then echo "$1: a line matching '$3' in:"; echo "$2"; fail=1; fi
}

if ! PATH=$plain_path command -v sudo >/dev/null; then
  out=$(PATH=$plain_path "$source/tools/install-deps" demo 2>&1)
  expect "no root, no sudo" "$out" \
    'as root, run: apt-get update && apt-get install -y --no-install-recommends .*cmake'
  [ ! -e "$APT_CALLS" ] || { echo "no root, no sudo: apt-get ran"; fail=1; }
fi

cat >"$scratch/bin/sudo" <<'SCRIPT'
#!/bin/sh
exec "$@"
SCRIPT
chmod +x "$scratch/bin/sudo"
out=$(PATH=$plain_path "$source/tools/install-deps" demo 2>&1)
expect "through sudo" "$out" '^torvane: installing missing Debian packages: .*cmake'
expect "through sudo" "$out" '^torvane:   Need to get 266 MB of archives.$'
expect "through sudo" "$out" '^torvane:   Get:1 .* cmake '
expect "through sudo" "$out" '^torvane:   Setting up cmake '
expect_not "through sudo" "$out" 'Unpacking'
expect "through sudo, apt-get update first" "$(head -n 1 "$APT_CALLS")" '^apt-get update'

out=$(APT_STATUS=100 PATH=$plain_path "$source/tools/install-deps" demo 2>&1)
expect "a failed install" "$out" '^Unpacking cmake'
expect "a failed install" "$out" \
  'installing failed; as root, run: apt-get update && apt-get install -y --no-install-recommends .*cmake'
exit $fail
