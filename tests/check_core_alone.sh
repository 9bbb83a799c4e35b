#!/usr/bin/env bash
# The core depends on the C++ standard library alone. Every include in
# src/core names a standard header, a file of its own part, a file of
# another part of the core ("common/bytes.h"), or the public header, and
# the core's sources build and link on their own, with an include path that
# holds nothing but the core and the public header, into a program that
# decodes and converts a picture in memory.
#
# usage: tests/check_core_alone.sh CXX SOURCE_DIR SCRATCH_DIR
set -euo pipefail
cxx=$1 source=$2 scratch=$3
core=$source/src/core

# The C++20 standard library's headers (the C ones as <cxxx>).
standard=" algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono
  cinttypes climits clocale cmath compare concepts cstddef cstdint cstdio cstdlib cstring ctime
  deque exception format functional initializer_list iomanip ios iosfwd iostream istream iterator
  limits list map memory new numeric optional ostream queue random ranges ratio set span sstream
  stack stdexcept string string_view system_error tuple type_traits typeinfo unordered_map
  unordered_set utility variant vector version "

status=0
while IFS=: read -r file _ line; do
  header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*//' <<<"$line")
  case $header in
    \<*\>)
      name=${header#<}; name=${name%>}
      if [[ $standard != *" $name "* && $name != torvane/torvane.h ]]; then
        echo "$file: includes <$name>, which is not the C++ standard library's"; status=1
      fi ;;
    \"*\")
      name=${header#\"}; name=${name%\"}
      if [[ ! -f $(dirname "$file")/$name && ! ( $name == */* && -f $core/$name ) ]]; then
        echo "$file: includes \"$name\", which is not a file of the core"; status=1
      fi ;;
    *) echo "$file: an include of neither form: $line"; status=1 ;;
  esac
done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include' "$core"/*/*.h "$core"/*/*.cc)
[ "$status" -eq 0 ] || exit 1

mkdir -p "$scratch"
"$cxx" -std=c++20 -Wall -Wextra -Werror -I "$core" -I "$source/include" "$core"/*/*.cc \
  "$source/tests/core/core_alone.cc" \
  -o "$scratch/core_alone"
"$scratch/core_alone"
echo "the core builds, links and runs on its own"
