#!/usr/bin/env bash
# Runs the README's recipe for converting a directory tree, as written, on a
# tree of pictures: once with torvane found on PATH, as when installed, and
# once with its first line naming the program's path, as when it is not.
# Each time the good pictures are converted, each failure prints its
# message as one whole line and nothing else is printed, the run's status
# says that a picture failed, and a name with a second dot is left out,
# listed, and not taken for the picture before its first dot.
#
# usage: tests/check_batch_recipe.sh TORVANE SOURCE_DIR
set -euo pipefail
torvane=$1
source=$2
recipe=$(awk '/^torvane=torvane/ { on = 1 } on && /^```/ { exit } on' "$source/README.md")
[ -n "$recipe" ] || { echo "README.md has no batch recipe"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
ln -s "$torvane" "$bin/torvane"

# run_recipe NAME SCRIPT PATH
run_recipe() {
  local how=$1 script=$2 search=$3 tree=$work/$1
  mkdir -p "$tree/a/b.c" "$tree/deep/er"
  cp "$source/examples/BARS3.KRU" "$tree/a/ONE.KRU"
  cp "$source/examples/BARS4.KRU" "$tree/a/b.c/two.kru"
  cp "$source/examples/BARS4.KRU" "$tree/deep/er/PIC.V2.KRU"
  cp "$source/examples/BARS3.KRU" "$tree/deep/er/PIC.KRU"
  printf 'not a picture' >"$tree/deep/BAD.KRU"
  local status=0 printed=$work/$how.printed
  (cd "$tree" && LANG=C.UTF-8 PATH="$search" bash -c "$script") >"$printed" 2>&1 || status=$?
  local failed=0
  fail() { echo "$how: $*"; failed=1; }
  [ "$status" -eq 123 ] || fail "status $status, not 123"
  for target in a/ONE.DAT a/b.c/two.DAT deep/er/PIC.DAT; do
    [ -s "$tree/$target" ] || fail "$target was not written"
  done
  [ ! -e "$tree/deep/er/PIC.V2.DAT" ] || fail "PIC.V2.DAT was written"
  # PIC.DAT is PIC.KRU's, three planes, not PIC.V2.KRU's four.
  cmp -s "$tree/deep/er/PIC.DAT" "$tree/a/ONE.DAT" || fail "PIC.DAT is not PIC.KRU's"
  # The message as torvane wrote it, ending in its CR LF.
  printf './deep/er/PIC.V2.KRU\n./deep/BAD.KRU はKORUフォーマットでは有りません\r\n' >"$work/expected"
  cmp -s "$printed" "$work/expected" || fail "printed:
$(od -c "$printed" | head -n 20)"
  return "$failed"
}

status=0
run_recipe installed "$recipe" "$bin:$PATH" || status=1
run_recipe named "torvane=$(printf '%q' "$torvane")"$'\n'"${recipe#*$'\n'}" "$PATH" || status=1
[ "$status" -eq 0 ] && echo "the batch recipe converts a tree as the README says"
exit "$status"
