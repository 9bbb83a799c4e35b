#!/usr/bin/env bash
# The Node package's torvane (make npm) against the native one, on a 64 MB
# four-plane picture from the page cache, whole processes in the same
# rounds: the package's program started by node, and by npx as users
# start it, with node starting nothing (node -e 0) for what Node's own
# start costs; and the peak memory of each. Installs the tarball offline
# into the data directory.
#   NPM_DIR=build-web/npm   where make npm packed the tarball
set -euo pipefail
source "$(dirname "$0")/common.sh"

source_dir=$(cd "$(dirname "$0")/.." && pwd)
npm_dir=$(realpath -m "${NPM_DIR:-$source_dir/build-web/npm}")
tarball=$(ls "$npm_dir"/torvane-*.tgz 2>/dev/null | head -1)
[ -n "$tarball" ] || { echo "no torvane-VERSION.tgz in $npm_dir: make npm packs it"; exit 0; }
work=$data/npm
rm -rf "$work" && mkdir -p "$work"
echo '{ "name": "torvane-bench", "private": true }' >"$work/package.json"
(cd "$work" && npm install --offline --no-audit --no-fund --silent "$tarball")
large=$(picture 4 2000)
cp "$data/$large.KRU" "$work/"
cd "$work"

run_native() { "$build/torvane" "$large" >/dev/null; }
run_node() { node node_modules/.bin/torvane "$large" >/dev/null; }
run_npx() { npx --offline torvane "$large" >/dev/null; }
run_node_alone() { node -e 0; }
run_native
cp "$large.DAT" native.DAT
run_node
cmp -s native.DAT "$large.DAT" || { echo "the package's .DAT differs from torvane's"; exit 1; }
rounds native node npx node_alone
echo "64 MB, medians of $runs rounds:"
echo "  native torvane          $(median_ms native) ms"
echo "  node .bin/torvane       $(median_ms node) ms   $(median_ratio node native) x native"
echo "  npx torvane             $(median_ms npx) ms   $(median_ratio npx native) x native"
echo "  node -e 0               $(median_ms node_alone) ms"
echo "peak memory: native $(peak_rss_kib "$build/torvane" "$large") KiB," \
  "node .bin/torvane $(peak_rss_kib node node_modules/.bin/torvane "$large") KiB"
rm -f "$large.KRU" "$large.DAT" native.DAT
