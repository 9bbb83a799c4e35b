#!/usr/bin/env bash
# User-space instructions, counted by callgrind, loader included: one 64 KB
# picture to a new target, against the aim of 100,000, which keeps a small
# picture's conversion about as cheap as starting /bin/true, and by the
# Debian package's torvane against 300,000, each beside the control's
# (common.sh); and the cost a source byte of a 500-page picture.
set -euo pipefail
source "$(dirname "$0")/common.sh"

if ! command -v valgrind >/dev/null; then
  echo "callgrind: valgrind is not installed"
  exit 0
fi
torvane=$build/torvane
cd "$data"
# ARGS... -> the instructions that callgrind counted
count_instructions() {
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$@" >/dev/null 2>callgrind.log
  awk '/Collected :/ { print $NF }' callgrind.log
}
small=$(picture 4 2)
rm -f "$small.DAT"
instructions=$(LC_ALL=C.UTF-8 count_instructions "$torvane" "$small")
awk -v i="$instructions" 'BEGIN {
  printf "one 64 KB picture, UTF-8 console: %d instructions, %.2f of the aim of 100000\n", i, i / 100000 }'
# The same picture by the Debian package's torvane (its build options, with
# libtorvane.so.1 beside it), against the aim of 300,000, and by the
# control's, plain and packaged.
package=$(programs_of "package-$head_ref" HEAD "${package_options[@]}")
control=$(programs_of "control-$control_ref" "$control_ref")
control_package=$(programs_of "package-control-$control_ref" "$control_ref" \
                  "${control_package_options[@]}")
for which in package control control_package; do
  dir=${!which}
  [ -n "$dir" ] || continue
  rm -f "$small.DAT"
  instructions=$(LC_ALL=C.UTF-8 LD_LIBRARY_PATH=$dir count_instructions "$dir/torvane" "$small")
  case $which in
    package) what="the package's torvane" aim=300000 ;;
    control) what="the torvane of $control_ref" aim=100000 ;;
    control_package) what="the package's torvane of $control_ref" aim=300000 ;;
  esac
  awk -v w="$what" -v i="$instructions" -v a="$aim" 'BEGIN {
    printf "one 64 KB picture, %s: %d instructions, %.2f of the aim of %d\n", w, i, i / a, a }'
done
name=$(picture 4 500)
size=$(stat -c %s "$name.KRU")
rm -f "$name.DAT"
instructions=$(count_instructions "$torvane" "$name")
awk -v i="$instructions" -v s="$size" 'BEGIN {
  printf "500 pages, 4 planes: %d instructions for %d source bytes, %.3f a byte\n", i, s, i / s }'
rm -f "$small.DAT" "$name.DAT" callgrind.out callgrind.log
