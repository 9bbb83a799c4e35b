#!/usr/bin/env bash
# Runs the README's recipe for converting a directory tree, as written, on a
# tree of pictures: once with torvane found on PATH, as when installed, and
# once with its first line naming the program's path, as when it is not.
# Each time the good pictures are converted, names with spaces and Japanese
# names among them, each failure prints its message as one whole line and
# nothing else is printed, not even the progress lines of a picture of many
# pages, the run's status says that a picture failed, and a name with a
# second dot is left out, listed, and not taken for the picture before its
# first dot. A third run, on a tree where nothing fails, ends with status 0.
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

# A picture of 300 pages: its progress lines are more than a pipe takes
# in one write.
many_pages=$work/MANY.KRU
cp "$source/examples/BARS4.KRU" "$many_pages"
# The page count, the 16-bit number at offset 22 (src/core/common/koru_format.h),
# set to 300 (01 2C); the pages past the file's end are zeros.
printf '\054\001' | dd of="$many_pages" bs=1 seek=22 conv=notrunc status=none

# run_recipe NAME SCRIPT PATH [good]: with "good", a tree where nothing fails.
run_recipe() {
  local how=$1 script=$2 search=$3 good=${4:-} tree=$work/$1
  mkdir -p "$tree/a/b.c" "$tree/deep/er" "$tree/写真 集"
  cp "$source/examples/BARS3.KRU" "$tree/a/ONE.KRU"
  cp "$source/examples/BARS4.KRU" "$tree/a/b.c/two.kru"
  cp "$source/examples/BARS4.KRU" "$tree/deep/er/PIC.V2.KRU"
  cp "$source/examples/BARS3.KRU" "$tree/deep/er/PIC.KRU"
  cp "$source/examples/BARS4.KRU" "$tree/写真 集/夏 の 海.KRU"
  cp "$many_pages" "$tree/deep/MANY.KRU"
  if [ -z "$good" ]; then
    printf 'not a picture' >"$tree/deep/BAD.KRU"
    printf 'not a picture' >"$tree/写真 集/壊れた 絵.KRU"
  fi
  local status=0 printed=$work/$how.printed
  (cd "$tree" && LANG=C.UTF-8 PATH="$search" bash -c "$script") >"$printed" 2>&1 || status=$?
  local failed=0
  fail() { echo "$how: $*"; failed=1; }
  local expected_status=123
  [ -z "$good" ] || expected_status=0
  [ "$status" -eq "$expected_status" ] || fail "status $status, not $expected_status"
  for target in a/ONE.DAT a/b.c/two.DAT deep/er/PIC.DAT "写真 集/夏 の 海.DAT" deep/MANY.DAT; do
    [ -s "$tree/$target" ] || fail "$target was not written"
  done
  [ ! -e "$tree/deep/er/PIC.V2.DAT" ] || fail "PIC.V2.DAT was written"
  # PIC.DAT is PIC.KRU's, three planes, not PIC.V2.KRU's four.
  cmp -s "$tree/deep/er/PIC.DAT" "$tree/a/ONE.DAT" || fail "PIC.DAT is not PIC.KRU's"
  cmp -s "$tree/写真 集/夏 の 海.DAT" "$tree/a/b.c/two.DAT" || fail "夏 の 海.DAT is not BARS4's"
  # The dotted name first, then the messages as torvane wrote them, each
  # ending in its CR LF, in the order the pictures happened to end.
  printf './deep/er/PIC.V2.KRU\n' >"$work/expected"
  if [ -z "$good" ]; then
    printf '%s\r\n' './deep/BAD.KRU はKORUフォーマットでは有りません' \
      './写真 集/壊れた 絵.KRU はKORUフォーマットでは有りません' | LC_ALL=C sort >>"$work/expected"
  fi
  { head -n 1 "$printed"; tail -n +2 "$printed" | LC_ALL=C sort; } >"$work/printed.sorted"
  cmp -s "$work/printed.sorted" "$work/expected" || fail "printed:
$(od -c "$printed" | head -n 20)"
  return "$failed"
}

status=0
run_recipe installed "$recipe" "$bin:$PATH" || status=1
run_recipe named "torvane=$(printf '%q' "$torvane")"$'\n'"${recipe#*$'\n'}" "$PATH" || status=1
run_recipe good "$recipe" "$bin:$PATH" good || status=1
[ "$status" -eq 0 ] && echo "the batch recipe converts a tree as the README says"
exit "$status"
