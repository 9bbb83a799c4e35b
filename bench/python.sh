#!/usr/bin/env bash
# The Pillow plugin against Pillow's own PNG reader on the same pixels:
# Image.open(...).convert("RGB") of a KORU page, and of torvane-png's PNG
# of that page, in turn in one process (bench/python_open.py), with
# Debian's python3 and Pillow over the built libtorvane.so.1.
#   ROUNDS=201   pairs for each line
set -euo pipefail
source "$(dirname "$0")/common.sh"

source_dir=$(cd "$(dirname "$0")/.." && pwd)
library=$(find "$build/src/core" -name 'libtorvane.so.1' | head -1)
python=/usr/bin/python3
pairs=${ROUNDS:-201}
if [ -z "$library" ] || ! "$python" -c 'import PIL' 2>/dev/null; then
  echo "libtorvane.so.1 or Debian's Pillow (python3-pil) is missing"
  exit 0
fi
work=$data/python
mkdir -p "$work"
cd "$work"
cp "$source_dir/examples/BARS4.KRU" bars4.kru
[ -f large.kru ] || "$build/make_scene" 4 2040 2000 large.kru
"$build/torvane-png" --page 2 -o bars4-2.png bars4.kru
"$build/torvane-png" --page 1 -o large-1.png large.kru

echo "$pairs pairs in turn, medians"
echo
echo "| what | KORU through torvane.pillow | torvane-png's PNG | ratio |"
echo "|---|---:|---:|---:|"
for line in "BARS4.KRU, page 2 (320 x 200)|bars4.kru 2 bars4-2.png" \
            "a 2040 x 2000 page|large.kru 1 large-1.png"; do
  what=${line%%|*}
  # shellcheck disable=SC2086
  figures=$(PYTHONPATH=$source_dir/python TORVANE_LIBRARY=$library \
              "$python" "$source_dir/bench/python_open.py" "$pairs" ${line#*|})
  awk -v what="$what" -v figures="$figures" 'BEGIN { split(figures, f, " ")
    printf "| %s | %s ms | %s ms | %s |\n", what, f[1], f[3], f[5] }'
done
