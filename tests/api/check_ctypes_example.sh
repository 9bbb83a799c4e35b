#!/bin/bash
# examples/torvane_ctypes.py, run by python3 against the built
# libtorvane.so.1, gives torvane's .DAT and torvane-png's first page.
#
# usage: check_ctypes_example.sh LIBRARY SOURCE SCRATCH TORVANE TORVANE_PNG [PRELOAD]
# (PRELOAD: the sanitizer's runtime, where the library was built with it)
set -euo pipefail
library=$1 source=$2 scratch=$3 torvane=$4 torvane_png=$5 preload=${6:-}

rm -rf "$scratch" && mkdir -p "$scratch"
cp "$source/examples/BARS3.KRU" "$source/examples/BARS4.KRU" "$scratch/"
fail=0
for picture in BARS3 BARS4; do
  (cd "$scratch" && "$torvane" "$picture" >/dev/null)
  "$torvane_png" --format pnm --page 1 -o "$scratch/$picture.reference.ppm" \
    "$scratch/$picture.KRU"
  if [ -n "$preload" ]; then
    # Python's own allocations are not the library's leaks.
    (cd "$scratch" && LD_PRELOAD=$preload ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
      TORVANE_LIBRARY=$library python3 "$source/examples/torvane_ctypes.py" "$picture.KRU" \
      "$picture.ppm" "$picture.py.DAT" >/dev/null)
  else
    (cd "$scratch" && TORVANE_LIBRARY=$library python3 "$source/examples/torvane_ctypes.py" \
      "$picture.KRU" "$picture.ppm" "$picture.py.DAT" >/dev/null)
  fi
  cmp "$scratch/$picture.py.DAT" "$scratch/$picture.DAT" ||
    { echo "$picture: the .DAT differs from torvane's"; fail=1; }
  cmp "$scratch/$picture.ppm" "$scratch/$picture.reference.ppm" ||
    { echo "$picture: page 1 differs from torvane-png's"; fail=1; }
done
exit $fail
