#!/usr/bin/env bash
# torvane-view's command line, as GOptionEntry reads it, before any window:
# what each line prints and the exit status it gives. No display is needed.
#
# usage: command_line_test.sh VIEWER
set -euo pipefail
viewer=$1
failures=0
while IFS='|' read -r arguments status words; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 "$viewer" $arguments 2>&1) && got=0 || got=$?
  [ "$got" = "$status" ] || { echo "FAIL: torvane-view $arguments: status $got, wanted $status"; failures=$((failures + 1)); }
  [[ $said == *"$words"* ]] || { echo "FAIL: torvane-view $arguments: wanted '$words', said: $said"; failures=$((failures + 1)); }
done <<'CASES'
--help|0|torvane-view [OPTION…] FILE…
-h|0|--zoom=Z
--version|0|torvane-view 1.
--zoom 9 A.KRU|2|torvane-view: --zoom takes fit or 1 to 8, not '9'
--page=0 A.KRU|2|torvane-view: --page takes a page number from 1, not '0'
--bogus|2|torvane-view: Unknown option --bogus
--zoom|2|torvane-view: Missing argument for --zoom
CASES
[ "$failures" -eq 0 ] && echo "every line gave its words and status"
