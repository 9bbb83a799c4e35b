#!/usr/bin/env bash
# The Debian packages are listed once, in tools/install-deps. debian/control
# has to name them again: its Build-Depends must be the test suite's
# packages, less those that every Debian build system has, and those that
# only the tests need must carry <!nocheck>.
#
# usage: tests/check_packages.sh SOURCE_DIR
set -euo pipefail
cd "$1"

expected=$(comm -23 <(tools/install-deps --list test | sort) \
                    <(tools/install-deps --list build_essential | sort))
# The Build-Depends field, continuation lines included, less debhelper's own:
# one "package" or "package <!nocheck>" a line.
build_depends=$(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
                     on && /^[ \t]/ { print; next } { on = 0 }' debian/control |
                tr ',' '\n' | sed 's/([^)]*)//; s/^[[:space:]]*//; s/[[:space:]]*$//; s/[[:space:]][[:space:]]*/ /g' |
                grep -v -e '^$' -e '^debhelper-compat$')
# Only Debian 13 has glycin 1, and only unstable glycin 2: what each
# loader's build needs carries its build profile, pkg.torvane.noglycin or
# pkg.torvane.noglycin2, which a build without that glycin sets, and is
# tools/install-deps' glycin_build group of Debian 13 or glycin2_build
# group of unstable.
for profile in "noglycin trixie glycin_build" "noglycin2 sid glycin2_build"; do
  read -r name release group <<<"$profile"
  expected_group=$(TORVANE_DEBIAN_RELEASE=$release tools/install-deps --list "$group" | sort)
  marked_group=$(grep " <!pkg.torvane.$name>\$" <<<"$build_depends" | sed 's/ .*//' | sort || true)
  if [ "$expected_group" != "$marked_group" ]; then
    echo "debian/control's <!pkg.torvane.$name> packages differ from $release's $group group:"
    diff <(echo "$expected_group") <(echo "$marked_group") || true
    exit 1
  fi
  build_depends=$(grep -v " <!pkg.torvane.$name>\$" <<<"$build_depends")
done
declared=$(sed 's/ .*//' <<<"$build_depends" | sort)
if [ "$expected" != "$declared" ]; then
  echo "debian/control's Build-Depends differ from tools/install-deps:"
  diff <(echo "$expected") <(echo "$declared") || true
  exit 1
fi
# What only the tests need is marked <!nocheck>, and nothing else is: a
# build without the checks must not need it, and one with them must.
test_only=$(comm -23 <(tools/install-deps --list test | sort) <(tools/install-deps --list package | sort))
marked=$(grep ' <!nocheck>$' <<<"$build_depends" | sed 's/ .*//' | sort || true)
unmarked_qualified=$(grep ' ' <<<"$build_depends" | grep -v ' <!nocheck>$' || true)
if [ "$test_only" != "$marked" ] || [ -n "$unmarked_qualified" ]; then
  echo "debian/control's <!nocheck> marks differ from the test-only packages of tools/install-deps:"
  diff <(echo "$test_only") <(echo "$marked") || true
  echo "$unmarked_qualified"
  exit 1
fi
# make web builds the page and the app, and make npm and make test-npm the
# Node package, without a browser: Chromium, 3.3 GB with what it brings, is
# for make test-web alone.
for group in web npm_package; do
  for browser in chromium chromium-headless-shell firefox-esr; do
    if tools/install-deps --list "$group" | grep -qx "$browser"; then
      echo "tools/install-deps' $group group holds $browser; only web_test should"
      exit 1
    fi
  done
done
# Nothing else keeps a list of its own.
for file in Makefile .ci/run; do
  if grep -n -E 'apt-get|dpkg -s' "$file"; then
    echo "$file installs packages itself; it should call tools/install-deps"
    exit 1
  fi
done
echo "one package list: $(echo $expected)"
