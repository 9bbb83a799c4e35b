#!/usr/bin/env bash
# Japanese wherever a user reads, in a Japanese UTF-8 locale made for this
# test (localedef into a private LOCPATH; the machine's locales are not
# touched) and LANGUAGE=ja, the programs finding the build's catalogues
# through TORVANE_LOCALEDIR:
#   - ja.po translates every text that the sources mark, none of them fuzzy;
#   - torvane-png's messages, usage errors, --help and --version, and the
#     gdk-pixbuf loader's errors, come out in Japanese, and in English
#     under LC_ALL=C;
#   - the desktop files have their Japanese, and every English manual page
#     a Japanese one that formats cleanly with the English one's sections.
# Exits 77 (skipped) where the locale cannot be made.
#
#   check_japanese.sh SOURCE BUILD TORVANE_PNG [LOAD_ERROR LOADERS_CACHE]
set -euo pipefail
source_dir=$1 build=$2 torvane_png=$3 load_error=${4:-} loaders_cache=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/locales"
localedef -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8" >/dev/null 2>&1 ||
  [ -f "$work/locales/ja_JP.UTF-8/LC_CTYPE" ] || {
  echo "skipped: localedef cannot make ja_JP.UTF-8 (Debian package locales)"; exit 77; }
japanese=(env LOCPATH="$work/locales" LC_ALL=ja_JP.UTF-8 LANGUAGE=ja
          TORVANE_LOCALEDIR="$build/locale")
english=(env LC_ALL=C LANGUAGE=ja TORVANE_LOCALEDIR="$build/locale")

# Every marked text translated: ja.po merged with the texts that the
# sources mark now, so that a text added without its Japanese fails here.
cd "$source_dir"
xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ --keyword=P_:1,2 \
  --files-from=po/POTFILES.in -o "$work/now.pot"
xgettext --from-code=UTF-8 --language=Glade --join-existing --files-from=po/POTFILES-ui.in \
  -o "$work/now.pot"
msgmerge --quiet --no-fuzzy-matching po/ja.po "$work/now.pot" -o "$work/ja.po"
statistics=$(msgfmt --check --statistics -o /dev/null "$work/ja.po" 2>&1) ||
  fail "msgfmt --check refuses ja.po: $statistics"
case $statistics in
  *untranslated* | *fuzzy*) fail "ja.po leaves texts untranslated: $statistics" ;;
esac
for domain in torvane torvane-view torvane-pixbuf-loader; do
  [ -s "$build/locale/ja/LC_MESSAGES/$domain.mo" ] || fail "no catalogue for $domain"
done
# The viewer's catalogue holds its widgets' texts too, which lie a folder
# deeper than its sources.
xgettext --from-code=UTF-8 --language=Glade --files-from=po/POTFILES-ui.in -o "$work/ui.pot"
msgunfmt "$build/locale/ja/LC_MESSAGES/torvane-view.mo" >"$work/view.po"
msgmerge --quiet --no-fuzzy-matching "$work/view.po" "$work/ui.pot" -o "$work/view-ui.po"
statistics=$(msgfmt --statistics -o /dev/null "$work/view-ui.po" 2>&1)
case $statistics in
  *untranslated*) fail "torvane-view's catalogue lacks its widgets' texts: $statistics" ;;
esac

# A picture cut inside its header, one of one page of one byte a row
# whose rows are all past its end, one of no rows, and no picture at all.
cd "$work"
koru_header() {  # ROW_BYTES ROWS PAGES, each under 256
  printf 'xxKORU'; head -c 8 /dev/zero
  printf "\\$(printf %03o "$1")\\000\\$(printf %03o "$2")\\000"; head -c 4 /dev/zero
  printf "\\$(printf %03o "$3")\\000"; head -c 24 /dev/zero
}
printf 'xxKORU' >cut.KRU
koru_header 1 1 1 >empty.KRU
koru_header 1 0 1 >rowless.KRU
echo 'Not a picture.' >notes.txt

# torvane-png: what it is given | what it says in Japanese | in English.
while IFS='|' read -r arguments japanese_words english_words; do
  # shellcheck disable=SC2086
  said=$("${japanese[@]}" "$torvane_png" $arguments 2>&1 || true)
  [[ $said == *"$japanese_words"* ]] ||
    fail "torvane-png $arguments in Japanese: wanted '$japanese_words', said: $said"
  # shellcheck disable=SC2086
  said=$("${english[@]}" "$torvane_png" $arguments 2>&1 || true)
  [[ $said == *"$english_words"* ]] ||
    fail "torvane-png $arguments under LC_ALL=C: wanted '$english_words', said: $said"
done <<'CASES'
cut.KRU|torvane-png: cut.KRU: KORU のヘッダーが途中で切れています（48 バイト未満）|torvane-png: cut.KRU: KORU header cut short: under 48 bytes
rowless.KRU|torvane-png: rowless.KRU: ページに画素がありません: 1 バイトの行が 0 行|torvane-png: rowless.KRU: its pages have no pixels: 0 rows of 1 bytes
notes.txt|torvane-png: notes.txt: KORU 形式でも .DAT 形式でもありません|torvane-png: notes.txt: not a KORU or .DAT picture
missing.KRU|torvane-png: missing.KRU: 開けません: |torvane-png: missing.KRU: cannot open: No such file or directory
--page 3 cut.KRU empty.KRU|torvane-png: empty.KRU: 3 ページ目はありません（この画像は 1 ページです）|torvane-png: empty.KRU: no page 3: the picture has 1 page
--bogus|オプション '--bogus' を認識できません|unrecognized option '--bogus'
--page=0 x|'--page' の引数 '0' が正しくありません（1 から 32767 までのページ番号）|invalid argument '0' for '--page': a page number from 1 to 32767
-o a b c|-o を使うときは FILE を一つだけ指定してください|-o takes one FILE
|詳しくは 'torvane-png --help' を実行してください。|Try 'torvane-png --help' for more information.
--help|使い方: torvane-png [オプション]... FILE...|Usage: torvane-png [OPTION]... FILE...
--help|終了ステータス: 指定したページをすべて描けたときは 0|Exit status: 0 when every page asked for was drawn
--version|これはフリーソフトウェアです。|This is free software
CASES

# torvane-png takes its language from LC_ALL, else LC_MESSAGES, else LANG,
# and loads no locale for the C locale's names: each environment and
# whether it speaks Japanese.
while IFS='|' read -r environment speaks; do
  # shellcheck disable=SC2086
  said=$(env -u LC_ALL -u LC_MESSAGES -u LANG LOCPATH="$work/locales" LANGUAGE=ja \
           TORVANE_LOCALEDIR="$build/locale" $environment "$torvane_png" missing.KRU 2>&1 || true)
  if [ "$speaks" = japanese ]; then
    [[ $said == *"開けません"* ]] || fail "torvane-png under $environment: wanted Japanese, said: $said"
  else
    [[ $said == *"cannot open"* ]] || fail "torvane-png under $environment: wanted English, said: $said"
  fi
done <<'ENVIRONMENTS'
LANG=ja_JP.UTF-8|japanese
LANG=C.UTF-8 LC_MESSAGES=ja_JP.UTF-8|japanese
LC_ALL=C.UTF-8 LC_MESSAGES=ja_JP.UTF-8|english
LC_ALL=POSIX LANG=ja_JP.UTF-8|english
LANG=C|english
ENVIRONMENTS

# No paragraph of --help is left in English: each line but the options'
# own names holds Japanese.
"${japanese[@]}" "$torvane_png" --help | sed -e 's/^ *-[^ ]*\(, --[^ ]*\)\? *//' |
  LC_ALL=C grep -v -e '^$' -e '[^ -~]' -e '^Copyright' >english-left.txt || true
[ ! -s english-left.txt ] || fail "--help lines left in English: $(cat english-left.txt)"

# The loader, as an image viewer loads it, in gdk-pixbuf's own process.
# Its own MIME database tells it KORU pictures (share/CMakeLists.txt).
if [ -n "$load_error" ]; then
  pixbuf_share=$(dirname "$loaders_cache")/share
  while IFS='|' read -r picture japanese_words english_words; do
    said=$(GDK_PIXBUF_MODULE_FILE=$loaders_cache XDG_DATA_DIRS=$pixbuf_share "${japanese[@]}" "$load_error" "$picture" 2>&1) ||
      fail "the loader took $picture"
    # gdk-pixbuf puts its own words about the file before the loader's.
    [[ $said == *": $japanese_words" ]] || fail "loader, $picture in Japanese: $said"
    said=$(GDK_PIXBUF_MODULE_FILE=$loaders_cache XDG_DATA_DIRS=$pixbuf_share "${english[@]}" "$load_error" "$picture" 2>&1) ||
      true
    [[ $said == *": $english_words" ]] || fail "loader, $picture under LC_ALL=C: $said"
  done <<'CASES'
cut.KRU|KORU のヘッダーが途中で切れています（48 バイト未満）|KORU header cut short: under 48 bytes
rowless.KRU|ページに画素がありません: 1 バイトの行が 0 行|its pages have no pixels: 0 rows of 1 bytes
CASES
fi

# The desktop's own files, and a Japanese manual page for each English one.
cd "$source_dir"
for key in 'Name[ja]=' 'GenericName[ja]=' 'Comment[ja]='; do
  grep -q -F "$key" share/applications/org.example.torvane.View.desktop ||
    fail "the desktop file has no $key"
done
for element in name summary p; do
  grep -q "<$element xml:lang=\"ja\">" share/metainfo/org.example.torvane.View.metainfo.xml ||
    fail "the metainfo has no Japanese <$element>"
done
grep -q '<comment xml:lang="ja">' share/mime/packages/torvane.xml ||
  fail "the MIME type has no Japanese comment"
# Every English page has its Japanese one, and every Japanese page its
# English one.
for page in man/*.1; do
  [ -f "man/ja/${page#man/}" ] || fail "$page has no Japanese page in man/ja"
done
for translated in man/ja/*.1; do
  page=man/${translated#man/ja/}
  [ -f "$page" ] || { fail "$translated has no English page"; continue; }
  iconv -f UTF-8 -t UTF-8 "$translated" >/dev/null || fail "$translated is not UTF-8"
  [ "$(grep -c '^\.SH' "$page")" = "$(grep -c '^\.SH' "$translated")" ] ||
    fail "$translated has not the sections of $page"
  warnings=$(LOCPATH=$work/locales LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 MANWIDTH=80 \
             man --warnings -l "$translated" 2>&1 >/dev/null) || fail "man cannot format $translated"
  [ -z "$warnings" ] || fail "$translated: $warnings"
done

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "Japanese throughout"
