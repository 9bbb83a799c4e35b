#!/usr/bin/env bash
# libtorvane.so.1 keeps its promise to the programs built against it:
#  - it is named libtorvane.so.1 and shows nothing but the header's calls,
#    every one of them, under the version node TORVANE_1;
#  - debian/libtorvane1.symbols lists exactly those symbols;
#  - its ABI, as abidw dumps it (abi/dump.sh), differs from the baseline
#    abi/libtorvane.abi in nothing but added calls. abidiff sets its bit 8
#    (incompatible) only for what was removed; a changed field or parameter
#    sets bit 4 alone, for a person to judge, so any bit fails here, after
#    a second run that leaves additions out. An addition passes, with a note.
# Without abigail-tools the last part is skipped (exit 77), with one line.
#
# usage: tests/check_abi.sh LIBRARY SOURCE_DIR SCRATCH_DIR [CXX_COMPILER]
set -euo pipefail
library=$1
source=$2
scratch=$3
compiler=${4:-}
baseline=$source/abi/libtorvane.abi

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libtorvane.so.1 ] || { echo "$library: SONAME '$soname', not libtorvane.so.1"; exit 1; }

# nm shows each call as name@@TORVANE_1 and the node itself as an absolute
# symbol of its own name.
exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort)
strays=$(grep -v -x -E 'torvane_[a-z0-9_]+@@TORVANE_1|TORVANE_1' <<<"$exported" || true)
if [ -n "$strays" ]; then
  echo "$library exports symbols other than torvane_* under TORVANE_1:"
  echo "$strays"
  exit 1
fi
grep -q -x TORVANE_1 <<<"$exported" || { echo "$library: no version node TORVANE_1"; exit 1; }
calls=$(grep -v -x TORVANE_1 <<<"$exported" | sed 's/@@TORVANE_1$//')
declared=$(sed -n 's/^TORVANE_API [^(]*[ *]\(torvane_[a-z0-9_]*\)(.*/\1/p' \
             "$source/include/torvane/torvane.h" | sort)
if [ "$calls" != "$declared" ]; then
  echo "the calls that $library exports differ from those torvane.h declares:"
  diff <(echo "$declared") <(echo "$calls") || true
  exit 1
fi
listed=$(sed -n 's/^ \([^ ]*\) .*/\1/p' "$source/debian/libtorvane1.symbols" | sort)
symbols=$(sed 's/@@TORVANE_1$/@TORVANE_1/; s/^TORVANE_1$/TORVANE_1@TORVANE_1/' <<<"$exported" | sort)
if [ "$listed" != "$symbols" ]; then
  echo "debian/libtorvane1.symbols differs from what $library exports"
  echo "(a new call goes there with the version it first comes in):"
  diff <(echo "$listed") <(echo "$symbols") || true
  exit 1
fi
echo "exports $(wc -l <<<"$calls") calls, each torvane_*@@TORVANE_1, as torvane.h and the symbols file list"

if ! command -v abidw >/dev/null || ! command -v abidiff >/dev/null; then
  echo "abidw and abidiff are not installed (Debian package abigail-tools): the ABI is not checked"
  exit 77
fi
current=$scratch/libtorvane.abi
"$source/abi/dump.sh" "$source" "$scratch/build" "$current" "$compiler"
# abidiff reads only its own format's major version: the unstable suite's
# abigail-tools writes version 3, which cannot be compared with a baseline
# of version 2 (Debian 12 and 13).
format_of() { sed -n "1s/^<abi-corpus version='\([0-9]*\).*/\1/p" "$1"; }
if [ "$(format_of "$baseline")" != "$(format_of "$current")" ]; then
  echo "abidw here writes ABI format $(format_of "$current"), abi/libtorvane.abi is format" \
    "$(format_of "$baseline"), which abidiff cannot compare: the ABI is not checked here"
  exit 77
fi
status=0
report=$(abidiff --no-added-syms "$baseline" "$current") || status=$?
if [ "$status" -ne 0 ]; then
  echo "$report"
  if (( status & 8 )); then
    echo "the ABI changed incompatibly against abi/libtorvane.abi (abidiff status $status)"
  elif (( status & 4 )); then
    echo "the ABI changed against abi/libtorvane.abi (abidiff status $status): the"
    echo "programs built against libtorvane.so.1 would break. Change it compatibly,"
    echo "or make a new SONAME and then run make abi-baseline."
  else
    echo "abidiff failed with status $status"
  fi
  exit 1
fi
status=0
report=$(abidiff "$baseline" "$current") || status=$?
if [ "$status" -ne 0 ]; then
  echo "$report"
  echo "note: calls were added since abi/libtorvane.abi; run make abi-baseline to record them"
fi
echo "nothing of abi/libtorvane.abi changed"
