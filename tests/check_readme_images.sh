#!/usr/bin/env bash
# The README's pictures are what make readme-images draws: page 2 of the
# four-plane sample and of its .DAT, byte for byte. torvane-png's PNGs are
# the same on every run (fixed filter, level and zlib settings), so a
# picture that differs was drawn by an older torvane-png, or with another
# zlib than Debian 12's.
#
# usage: tests/check_readme_images.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source/examples/BARS4.KRU" "$scratch/"
cd "$scratch"
"$build/torvane" BARS4 >/dev/null
"$build/torvane-png" BARS4.KRU BARS4.DAT
status=0
for picture in BARS4.KRU-2.png BARS4.DAT-2.png; do
  if ! cmp -s "$picture" "$source/docs/$picture"; then
    echo "docs/$picture is not what torvane-png draws now: run make readme-images"
    status=1
  fi
done
exit $status
