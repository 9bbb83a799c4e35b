#!/usr/bin/env bash
# Writes the ABI of libtorvane.so.1 as abidw sees it, for abi/libtorvane.abi
# and for the test that compares the library against that file. abidw reads
# the types from the debugging information, so the library is built again,
# with -g, in a build directory of its own; only what the public header
# declares and the exported calls reach is kept, and no paths or line
# numbers, so that the file changes only where the ABI does.
#
# usage: abi/dump.sh SOURCE_DIR BUILD_DIR OUTPUT [CXX_COMPILER]
set -euo pipefail
source=$(cd "$1" && pwd)
build=$2
output=$3
compiler=${4:-}

log=$build.log
mkdir -p "$build"
# The flags are set here, not taken from the environment, so that every
# dump is made alike.
if ! { cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF \
         -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$source/=" \
         ${compiler:+-DCMAKE_CXX_COMPILER="$compiler"} &&
       cmake --build "$build" --target libtorvane --parallel "$(nproc)"; } >"$log" 2>&1; then
  cat "$log"
  echo "abi/dump.sh: building the library with -g failed (log: $log)"
  exit 1
fi
abidw --headers-dir "$source/include/torvane" --drop-private-types --exported-interfaces-only \
  --no-show-locs --no-corpus-path --no-comp-dir-path --out-file "$output" "$build/src/core/libtorvane.so.1"
