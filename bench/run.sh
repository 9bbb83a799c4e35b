#!/usr/bin/env bash
# The benchmarks, a section at a time. Each section is a script of its own
# in bench/ that sources bench/common.sh for the shared helpers; a new one
# takes one `section` line below.
#
# usage: bench/run.sh [BUILD_DIR]
#   RUNS=11                         rounds of each timed comparison (at least 5)
#   SECTIONS="large batch ..."      the sections to run, by name; all by default
#   BENCH_DATA=BUILD_DIR/bench-data where the pictures are written and kept
#   WEB_DIR=build-web               where the web page is, for the web section
#   NPM_DIR=build-web/npm           where the Node package is, for the npm section
# and the settings each section's script names at its top.
set -euo pipefail

bench=$(dirname "$(realpath "$0")")
export BENCH_BUILD=$(realpath "${1:-build}")
export BENCH_DATA=$(realpath -m "${BENCH_DATA:-$BENCH_BUILD/bench-data}")
export RUNS=${RUNS:-11}
[ "$RUNS" -ge 5 ] || { echo "RUNS must be at least 5" >&2; exit 1; }
mkdir -p "$BENCH_DATA"

# NAME SCRIPT TITLE: runs bench/SCRIPT under the heading TITLE, unless
# SECTIONS names others.
section() {
  if [ -n "${SECTIONS:-}" ] && [[ " $SECTIONS " != *" $1 "* ]]; then return 0; fi
  echo
  echo "## $3"
  echo
  "$bench/$2" "$BENCH_BUILD"
}

echo "torvane $("$BENCH_BUILD/torvane" 2>/dev/null | head -1 | tr -d '\r' || true)"
echo "machine: $(nproc) cores, $(uname -sr), $(stat -f -c %T "$BENCH_DATA") file system"

section bombs bombs.sh "Crafted headers that claim more than their files hold"
section large large.sh "Converting large pictures, against cat and the floor"
section batch batch.sh "Small pictures: the batch recipe against /bin/true, and a shell loop against cat"
section instructions instructions.sh "Instructions"
section micro micro.sh "The page conversion in memory"
section png png.sh "torvane-png against its anchors"
section loader loader.sh "The gdk-pixbuf loader against gdk-pixbuf's own PNG loader"
section memory memory.sh "The front ends' memory for a tiny file of a huge page"
section web web.sh "The web page in Chromium, against torvane"
section python python.sh "The Pillow plugin against Pillow's own PNG reader"
section viewer viewer.sh "torvane-view's memory and redraws"
section npm npm.sh "The Node package's torvane, against torvane"
