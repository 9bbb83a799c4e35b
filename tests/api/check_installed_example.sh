#!/bin/bash
# examples/torvane-info.c as a stranger builds it: against the files that
# the build installs into a scratch prefix, once through pkg-config with
# strict C99 and once as a CMake project through find_package(torvane);
# each run on the four-plane sample gives torvane's .DAT and torvane-png's
# first page, byte for byte.
#
# usage: check_installed_example.sh BUILD SOURCE SCRATCH TORVANE TORVANE_PNG CC CMAKE [CFLAG]...
# (the flags are added to each compile: the sanitizers, where the library has them)
set -euo pipefail
build=$1 source=$2 scratch=$3 torvane=$4 torvane_png=$5 cc=$6 cmake=$7
shift 7
extra_flags=("$@")

rm -rf "$scratch"
mkdir -p "$scratch/run"
prefix=$scratch/prefix
# The scratch install writes the build's install_manifest.txt and its list
# of the directories there before; those of a real install from this build
# are put back, for its uninstall.
mkdir -p "$scratch/kept"
for file in "$build/install_manifest.txt" "$build/install_directories.txt"; do
  if [ -f "$file" ]; then cp "$file" "$scratch/kept/"; fi
done
restore() {
  for file in "$build/install_manifest.txt" "$build/install_directories.txt"; do
    if [ -f "$scratch/kept/${file##*/}" ]; then cp "$scratch/kept/${file##*/}" "$file"
    else rm -f "$file"; fi
  done
}
trap restore EXIT
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; exit 1; }
libdir=$(dirname "$(find "$prefix" -name torvane.pc -path '*/pkgconfig/*' | head -n 1)")/..
libdir=$(cd "$libdir" && pwd)

# The references, made by the programs from a copy of the sample.
cp "$source/examples/BARS4.KRU" "$scratch/run/"
(cd "$scratch/run" && "$torvane" BARS4 >/dev/null)
"$torvane_png" --format pnm --page 1 -o "$scratch/run/reference.ppm" "$scratch/run/BARS4.KRU"

fail=0
check_outputs() { # NAME: the example's outputs against the references
  if ! cmp "$scratch/run/$1.DAT" "$scratch/run/BARS4.DAT"; then
    echo "$1: its .DAT differs from torvane's"; fail=1
  fi
  if ! cmp "$scratch/run/$1.ppm" "$scratch/run/reference.ppm"; then
    echo "$1: its page 1 differs from torvane-png's"; fail=1
  fi
}

# Through pkg-config, the installed .pc and nothing of the build's.
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_LIBDIR=$libdir/pkgconfig \
        pkg-config --cflags --libs torvane)
case "$flags" in
  *"$prefix"*) ;;
  *) echo "pkg-config gives no path in the scratch prefix: $flags"; exit 1 ;;
esac
# shellcheck disable=SC2086 # the flags are words
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror "${extra_flags[@]}" \
  "$source/examples/torvane-info.c" $flags -o "$scratch/torvane-info"
(cd "$scratch/run" && LD_LIBRARY_PATH=$libdir "$scratch/torvane-info" BARS4.KRU pkg-config.ppm \
  pkg-config.DAT >info.txt)
grep -q '^pages     2$' "$scratch/run/info.txt" || { cat "$scratch/run/info.txt"; fail=1; }
check_outputs pkg-config

# examples/CMakeLists.txt on its own: find_package(torvane) at the prefix.
"$cmake" -S "$source/examples" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${extra_flags[*]}" >"$scratch/cmake.log" 2>&1 &&
  "$cmake" --build "$scratch/cmake-build" >>"$scratch/cmake.log" 2>&1 ||
  { cat "$scratch/cmake.log"; exit 1; }
# The CMake package's imported target holds the library's path, not the build's.
grep -q "$prefix" "$scratch/cmake-build/CMakeCache.txt" ||
  { echo "find_package(torvane) found no package in the scratch prefix"; exit 1; }
(cd "$scratch/run" && LD_LIBRARY_PATH=$libdir "$scratch/cmake-build/torvane-info" BARS4.KRU \
  cmake.ppm cmake.DAT >/dev/null)
check_outputs cmake
exit $fail
