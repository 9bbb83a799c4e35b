#!/usr/bin/env bash
# A sanitizer asked for in the usual CMake way, -DCMAKE_CXX_FLAGS with the
# same linker flags, makes a checked build as TORVANE_SANITIZE does: no
# program is linked as a static PIE or with a static runtime, which the
# sanitizers' runtimes cannot join, while a plain build of the same tree
# links torvane as a static PIE. Both are configured only, and their link
# lines read.
#
# usage: tests/check_sanitizer_flags.sh SOURCE_DIR SCRATCH CXX
set -euo pipefail
source=$1 scratch=$2 cxx=$3
rm -rf "$scratch"
flags=-fsanitize=address,undefined
configure() {  # DIR ARGS...
  local dir=$1
  shift
  cmake -S "$source" -B "$dir" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$cxx" \
    -DBUILD_TESTING=OFF "$@" >"$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
}
mkdir -p "$scratch"
configure "$scratch/plain"
configure "$scratch/flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$flags"
links() { find "$1" -name link.txt -path '*/CMakeFiles/*' -print0 | xargs -0 cat; }
fail=0
if grep -q 'TORVANE_HAS_STATIC_PIE:INTERNAL=1' "$scratch/plain/CMakeCache.txt" &&
   ! grep -q -- '-static-pie' "$scratch/plain/src/torvane/CMakeFiles/torvane.dir/link.txt"; then
  echo "the plain build does not link torvane as a static PIE"; fail=1
fi
if static=$(links "$scratch/flags" | grep -o -E -- ' -static(-pie|-libstdc\+\+|-libgcc)?( |$)' | sort -u) &&
   [ -n "$static" ]; then
  echo "the build with $flags still links statically:" $static; fail=1
fi
rm -rf "$scratch"
exit $fail
