#pragma once

// What the tests of torvane.exe share: running it under wine, in a console,
// and the Linux torvane's .DAT to hold it to.

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "linux_dat.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "wine.h"

namespace torvane {

inline BinaryRun run_exe(const TempDir& directory, const std::vector<std::string>& arguments,
                  const std::string& locale = kJapaneseLocale) {
  return run_under_wine(TORVANE_WINDOWS_TORVANE, directory, arguments, locale);
}

// Runs `command` in wine's cmd inside a terminal, so that the program has a
// console; its own output redirected to a file there is what it wrote.
inline int run_in_console(const std::string& directory, const std::string& command) {
  BinaryOptions options;
  options.binary = TORVANE_SCRIPT;
  options.locale = kJapaneseLocale;
  const std::string wine_command = std::string(TORVANE_WINE) + " cmd /c '" + command + "'";
  return run_binary(directory, {"-qec", wine_command, "/dev/null"}, options).status;
}

// The .exe as cmd names it: wine's drive Z: is the Linux root.
inline std::string exe_in_cmd() {
  std::string path = "Z:" TORVANE_WINDOWS_TORVANE;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

inline std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Whether two files hold the same bytes, read a piece at a time: a .DAT of
// holes may be larger than the tests should hold in memory.
inline bool same_bytes(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  std::vector<char> one(1 << 20), other(1 << 20);
  while (first && second) {
    first.read(one.data(), static_cast<std::streamsize>(one.size()));
    second.read(other.data(), static_cast<std::streamsize>(other.size()));
    if (first.gcount() != second.gcount() ||
        !std::equal(one.begin(), one.begin() + first.gcount(), other.begin()))
      return false;
  }
  return first.eof() && second.eof();
}

// What a descriptor holds to its end.
inline std::string read_all(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(got));
  return bytes;
}

// A picture of a few bytes whose header declares `pages` pages of `rows`
// rows of `row_bytes` bytes a plane, all of them past its end but the
// first row's bytes: zeros that the .DAT holds as holes.
inline Bytes declaring_picture(int row_bytes, int rows, int pages) {
  Bytes picture = koru_header({.kind = 0x25,
                               .row_bytes = row_bytes,
                               .rows = rows,
                               .pages = pages,
                               .page_stride = 0,
                               .table_start = 48,
                               .table_end = 44});
  for (int i = 0; i < 52; ++i) picture.push_back(static_cast<uint8_t>(i * 29 + 5));
  picture[49] = 0x80;  // a table of one terminator
  return picture;
}

}  // namespace torvane
