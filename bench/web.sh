#!/usr/bin/env bash
# The web page in headless Chromium (bench/web_page.mjs): a 64 MB
# four-plane picture and the bundled sample, from the drop to the first
# page and to the .DAT, each page load paired with a run of torvane on the
# same file, and with a load of the control's page (common.sh) where
# emscripten could build it; how fast Chromium hands over that file's bytes alone, with
# no conversion (bench/web_file_read.mjs); and the installed app
# (bench/web_app.mjs), from its launch
# with the sample to its first page, online and offline. Needs the page
# built (make web) and puppeteer-core installed
# (npm ci); make bench does both.
#   WEB_DIR=build-web   where torvane.html is
set -euo pipefail
source "$(dirname "$0")/common.sh"

source_dir=$(cd "$(dirname "$0")/.." && pwd)
web_dir=$(realpath -m "${WEB_DIR:-$source_dir/build-web}")
[ -f "$web_dir/torvane.html" ] || { echo "no $web_dir/torvane.html: make web builds it"; exit 0; }
work=$data/web
mkdir -p "$work"
large=$(picture 4 2000)
cp "$data/$large.KRU" "$source_dir/examples/BARS4.KRU" "$work/"
# The control's page (common.sh), timed in the same runs.
control_web=$(web_page_of "control-$control_ref" "$control_ref")
TORVANE=$build/torvane CONTROL_WEB_DIR=$control_web CONTROL_NAME=$control_ref RUNS=$runs \
  node "$source_dir/bench/web_page.mjs" "$web_dir" "$work/$large.KRU" "$work/BARS4.KRU"
# How fast Chromium hands over the same file's bytes alone, with no
# conversion: the least the page's conversion can take.
TORVANE=$build/torvane RUNS=$runs node "$source_dir/bench/web_file_read.mjs" "$work/$large.KRU"
# The installed app, launched with the sample as the system launches it.
RUNS=$runs node "$source_dir/bench/web_app.mjs" "$web_dir" "$work/BARS4.KRU"
