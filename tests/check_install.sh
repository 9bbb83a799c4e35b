#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: both
# programs run, both manual pages format without a single warning, the
# shell completions load, and the desktop's files make KORU pictures known
# by type (MIME database, file(1) magic) and give them a thumbnailer and,
# where it is built, a gdk-pixbuf loader. Then install_manifest.txt lists
# every file written, and the uninstall takes them all away again, leaving
# another program's MIME type registered.
#
# usage: tests/check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
# The scratch installs write the build's install_manifest.txt and its list
# of the directories there before; those of a real install from this build
# are put back, for its uninstall.
manifest=$build/install_manifest.txt
directories=$build/install_directories.txt
kept=$(mktemp -d)
for file in "$manifest" "$directories"; do
  if [ -f "$file" ]; then cp "$file" "$kept/"; fi
done
restore() {
  for file in "$manifest" "$directories"; do
    if [ -f "$kept/${file##*/}" ]; then cp "$kept/${file##*/}" "$file"; else rm -f "$file"; fi
  done
  rm -rf "$prefix" "$kept"
}
trap restore EXIT
# Directories that were there before the install, empty, as Debian's
# /usr/local has them: the uninstall keeps them.
mkdir -p "$prefix/include" "$prefix/libexec" "$prefix/share/man"

log=$(cmake --install "$build" --prefix "$prefix" 2>&1) || { echo "$log"; exit 1; }
# Where the front ends link libtorvane.so.1, as the Debian package has
# them, they find it under the prefix, as ldconfig would find it there.
libraries=$(find "$prefix" -name 'libtorvane.so.1' -printf '%h\n' | head -n 1)
[ -z "$libraries" ] || export LD_LIBRARY_PATH=$libraries${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
# torvane-png is built, and so installed, only where libpng was found.
programs=(torvane)
[ -x "$build/torvane-png" ] && programs+=(torvane-png)
for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || { echo "missing: bin/$program"; exit 1; }
  completion=$prefix/share/bash-completion/completions/$program
  [ -f "$completion" ] || { echo "missing: $completion"; exit 1; }
  bash -c "source '$completion' && complete -p $program" >/dev/null ||
    { echo "$completion does not load"; exit 1; }
done
if [ -x "$build/torvane-png" ]; then
  "$prefix/bin/torvane-png" --version | head -n 1 | grep -qx 'torvane-png (torvane) [0-9.]*' ||
    { echo "torvane-png --version"; exit 1; }
  grep -qx 'Exec=torvane-png --page 1 --size %s -o %o %i' \
    "$prefix/share/thumbnailers/torvane.thumbnailer" || { echo "no thumbnailer"; exit 1; }
fi
# torvane without an argument prints its banner and usage and exits with 1.
status=0
"$prefix/bin/torvane" >/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "torvane without arguments exited with $status"; exit 1; }

for program in "${programs[@]}"; do
  page=$program.1
  file=$prefix/share/man/man1/$page
  [ -f "$file" ] || { echo "missing: share/man/man1/$page"; exit 1; }
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
    MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q 'EXIT STATUS' || { echo "$page: no EXIT STATUS"; exit 1; }
  else
    echo "man is not installed: $page not formatted"
  fi
done

# The MIME type, in the database that the install brought up to date.
[ -f "$prefix/share/mime/packages/torvane.xml" ] || { echo "missing: mime/packages/torvane.xml"; exit 1; }
if command -v update-mime-database >/dev/null; then
  grep -q 'KORU' "$prefix/share/mime/image/x-koru.xml" ||
    { echo "the install did not update the MIME database"; exit 1; }
else
  echo "update-mime-database is not installed: the MIME database not checked"
fi
# file(1) names KORU pictures, and nothing else, by the installed magic.
magic=$prefix/share/torvane/koru.magic
if command -v file >/dev/null; then
  for picture in BARS3 BARS4; do
    planes=${picture#BARS}
    expected="KORU picture, $planes planes, 40 row bytes, 200 rows, 2 pages"
    seen=$(file -b -m "$magic" "$source/examples/$picture.KRU")
    [ "$seen" = "$expected" ] || { echo "file: $picture.KRU: $seen"; exit 1; }
    [ "$(file -b --mime-type -m "$magic" "$source/examples/$picture.KRU")" = image/x-koru ] ||
      { echo "file: $picture.KRU: no MIME type"; exit 1; }
  done
  if file -b -m "$magic" "$source/docs/BARS4.KRU-2.png" | grep -q KORU; then
    echo "file: a PNG is taken for a KORU picture"; exit 1
  fi
  # Beside the system's own magic, as docs/desktop.md and the manual show it.
  system_magic=/usr/share/misc/magic
  if [ -e "$system_magic" ]; then
    combined=$(file -b -m "$magic:$system_magic" "$source/examples/BARS3.KRU" \
                 "$source/docs/BARS4.KRU-2.png")
    [ "$combined" = "KORU picture, 3 planes, 40 row bytes, 200 rows, 2 pages
$(file -b "$source/docs/BARS4.KRU-2.png")" ] || { echo "file with both magics: $combined"; exit 1; }
  fi
else
  echo "file is not installed: the magic not checked"
fi
# The image viewers' loader, built only where gdk-pixbuf's development
# files are, lands in gdk-pixbuf's module directory under the prefix and
# passes gdk-pixbuf-query-loaders' checks, which a loader.cache needs.
if [ -f "$build/libpixbufloader-koru.so" ]; then
  loaders=("$prefix"/lib/*/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-koru.so)
  [ -f "${loaders[0]}" ] || { echo "missing: lib/*/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-koru.so"; exit 1; }
  query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
  # A sanitized module loads only with the sanitizer's runtime preloaded.
  runtime=$(ldd "${loaders[0]}" | awk '/libasan/ { print $3 }')
  entry=$(LD_PRELOAD=$runtime ASAN_OPTIONS=detect_leaks=0 "$query" "${loaders[0]}" 2>&1)
  grep -qx '"image/x-koru" ""' <<<"$entry" || { echo "gdk-pixbuf-query-loaders: $entry"; exit 1; }
fi

# The manifest lists every file the install wrote, the MIME database's too.
if ! diff <(find "$prefix" ! -type d | sort) <(sort "$manifest"); then
  echo "install_manifest.txt does not list exactly the files installed"; exit 1
fi
uninstall() {
  log=$(cmake --build "$build" --target uninstall 2>&1) || { echo "$log"; exit 1; }
}
uninstall
# Nothing but the directories that were there before, every one of them.
left=$(cd "$prefix" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./include ./libexec ./share ./share/man " ] ||
  { echo "the uninstall left: $left, not ./include ./libexec ./share ./share/man"; exit 1; }
[ ! -e "$directories" ] || { echo "the uninstall kept $directories"; exit 1; }

# A prefix whose MIME database holds another program's type keeps it.
if command -v update-mime-database >/dev/null; then
  rm -rf "$prefix" && mkdir -p "$prefix/share/mime/packages"
  cat >"$prefix/share/mime/packages/other.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-other"><glob pattern="*.other"/></mime-type>
</mime-info>
XML
  update-mime-database "$prefix/share/mime" >/dev/null 2>&1
  log=$(cmake --install "$build" --prefix "$prefix" 2>&1) || { echo "$log"; exit 1; }
# Where the front ends link libtorvane.so.1, as the Debian package has
# them, they find it under the prefix, as ldconfig would find it there.
libraries=$(find "$prefix" -name 'libtorvane.so.1' -printf '%h\n' | head -n 1)
[ -z "$libraries" ] || export LD_LIBRARY_PATH=$libraries${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  [ -f "$prefix/share/mime/image/x-koru.xml" ] || { echo "KORU not in the shared database"; exit 1; }
  uninstall
  [ -f "$prefix/share/mime/application/x-other.xml" ] && [ ! -e "$prefix/share/mime/image" ] &&
    grep -q 'application/x-other' "$prefix/share/mime/globs2" ||
    { echo "the uninstall did not leave the other type alone in the database"; exit 1; }
fi
echo "installed, checked and uninstalled under $prefix"
