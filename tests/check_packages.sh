#!/usr/bin/env bash
# The Debian packages are listed once, in tools/install-deps. debian/control
# has to name them again: its Build-Depends must be the test suite's
# packages, less those that every Debian build system has.
#
# usage: tests/check_packages.sh SOURCE_DIR
set -euo pipefail
cd "$1"

expected=$(comm -23 <(tools/install-deps --list test | sort) \
                    <(tools/install-deps --list build_essential | sort))
# The Build-Depends field, continuation lines included, less debhelper's own.
declared=$(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
                on && /^[ \t]/ { print; next } { on = 0 }' debian/control |
           tr ',' '\n' | sed 's/([^)]*)//; s/[[:space:]]//g' | grep -v -e '^$' -e '^debhelper-compat$' | sort)
if [ "$expected" != "$declared" ]; then
  echo "debian/control's Build-Depends differ from tools/install-deps:"
  diff <(echo "$expected") <(echo "$declared") || true
  exit 1
fi
# Nothing else keeps a list of its own.
for file in Makefile .ci/run; do
  if grep -n -E 'apt-get|dpkg -s' "$file"; then
    echo "$file installs packages itself; it should call tools/install-deps"
    exit 1
  fi
done
echo "one package list: $(echo $expected)"
