#!/usr/bin/env bash
# Runs the bash completions as bash calls them, on words split as bash
# splits them, in a directory of pictures, and compares the replies: the
# options, their values in both the --opt VALUE and the --opt=VALUE forms
# (with = breaking words, as by default, and without), and the pictures.
#
# usage: tests/check_completion.sh COMPLETIONS_DIR
set -euo pipefail
completions=$1
source "$completions/torvane"
source "$completions/torvane-png"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir pages prints
touch PIC.KRU pic2.kru OLD.DAT new.dat notes.txt

failures=0
# complete FUNCTION EXPECTED WORD...: completes the last WORD.
complete_words() {
  local function=$1 expected=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  # compopt fails outside a real completion; errexit must not end the run.
  "$function" 2>/dev/null || true
  local seen
  seen=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "${seen% }" != "$expected" ]; then
    echo "completing '$*' with $function: expected [$expected], got [${seen% }]"
    failures=$((failures + 1))
  fi
}

# The value forms: by default = is a word of its own.
complete_words _torvane_png 'png pnm' torvane-png --format =
complete_words _torvane_png 'png pnm' torvane-png --format = p
complete_words _torvane_png 'pnm' torvane-png --format = pnm
complete_words _torvane_png 'png pnm' torvane-png --format p
complete_words _torvane_png 'png pnm' torvane-png -f ''
complete_words _torvane_png 'pages prints' torvane-png --output-dir =
complete_words _torvane_png 'prints' torvane-png --output-dir = pr
complete_words _torvane_png 'pages prints' torvane-png -d ''
complete_words _torvane_png 'OLD.DAT' torvane-png --output = O
complete_words _torvane_png '' torvane-png --page =
complete_words _torvane_png '' torvane-png --size 1
# Where = does not break words, the replies carry the option.
complete_words _torvane_png '--format=png --format=pnm' torvane-png --format=
complete_words _torvane_png '--format=png --format=pnm' torvane-png --format=p
complete_words _torvane_png '--output-dir=pages' torvane-png --output-dir=pa
# The options, each with its = where it takes a value.
complete_words _torvane_png '--format=' torvane-png --fo
complete_words _torvane_png '--page= --pages=' torvane-png --pag
complete_words _torvane_png '--help' torvane-png --he
complete_words _torvane_png '--max-pixels=' torvane-png --ma
complete_words _torvane_png '' torvane-png --max-pixels =
# The pictures, by their extension in any case, and directories.
complete_words _torvane_png 'OLD.DAT PIC.KRU new.dat pages pic2.kru prints' torvane-png ''
complete_words _torvane_png 'pages pic2.kru prints' torvane-png --format = pnm p
complete_words _torvane 'PIC.KRU pages pic2.kru prints' torvane ''
complete_words _torvane '' torvane PIC.KRU ''

[ "$failures" -eq 0 ] || exit 1
echo "completions checked"
