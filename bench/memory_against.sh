#!/usr/bin/env bash
# bench/memory.sh twice: for this build, and for the front ends built from
# an older commit REV (the library, the loaders and the plugins as they
# were), with this build's programs that load through them, so that the
# two tables differ only in the front ends. For before-and-after figures.
#
# usage: bench/memory_against.sh REV [BUILD_DIR]
#   RUNS=5   runs of each measurement
set -euo pipefail

rev=${1:?usage: bench/memory_against.sh REV [BUILD_DIR]}
build=$(realpath "${2:-build}")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
old=$(mktemp -d)
trap 'rm -rf "$old"' EXIT
export RUNS=${RUNS:-5}

loaders=(load_pixbuf load_qt5 load_qt6 load_glycin)
for program in "${loaders[@]}" make_koru; do
  cmake --build "$build" --target "$program" >/dev/null 2>&1 || true
done
echo "## $(git -C "$source_dir" rev-parse --short HEAD)"
BENCH_BUILD=$build BENCH_DATA=$old/after "$source_dir/bench/memory.sh" || true

git -C "$source_dir" archive "$rev" | tar -x -C "$old"
cmake -S "$old" -B "$old/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
for target in torvane-png pixbufloader-koru torvane_qt5_koru torvane_qt6_koru torvane-glycin-loader \
  glycin_test_files; do
  cmake --build "$old/build" --parallel "${JOBS:-4}" --target "$target" >/dev/null 2>&1 || true
done
for program in "${loaders[@]}" make_koru; do
  [ -x "$build/$program" ] && cp "$build/$program" "$old/build/"
done
echo
echo "## $(git -C "$source_dir" rev-parse --short "$rev")"
BENCH_BUILD=$old/build BENCH_DATA=$old/before "$source_dir/bench/memory.sh" || true
