#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: both
# programs run, and both manual pages format without a single warning.
#
# usage: tests/check_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
# torvane-png is built, and so installed, only where libpng was found.
programs=(torvane)
[ -x "$build/torvane-png" ] && programs+=(torvane-png)
for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || { echo "missing: bin/$program"; exit 1; }
done
if [ -x "$build/torvane-png" ]; then
  "$prefix/bin/torvane-png" --version | grep -q '^torvane-png ' || { echo "torvane-png --version"; exit 1; }
fi
# torvane without an argument prints its banner and usage and exits with 1.
status=0
"$prefix/bin/torvane" >/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "torvane without arguments exited with $status"; exit 1; }

for program in "${programs[@]}"; do
  page=$program.1
  file=$prefix/share/man/man1/$page
  [ -f "$file" ] || { echo "missing: share/man/man1/$page"; exit 1; }
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
    MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q 'EXIT STATUS' || { echo "$page: no EXIT STATUS"; exit 1; }
  else
    echo "man is not installed: $page not formatted"
  fi
done
echo "installed and checked under $prefix"
