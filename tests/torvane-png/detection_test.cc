// How the desktop tells a KORU picture, with real files: file(1) with the
// shipped magic, and the MIME database built from the shipped package by
// update-mime-database in a directory of its own, asked by gio as a file
// manager asks it. Text that happens to have "KORU" at byte 2 is no
// picture; every picture that torvane-png lays out, bombs included, is.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "png_test_support.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace torvane {

namespace {

const std::string kShare = TORVANE_SHARE;

// `name` on the PATH, or empty.
std::string program(const std::string& name) {
  const char* path = getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= directories.size();) {
    const size_t end = std::min(directories.find(':', start), directories.size());
    const std::string candidate = directories.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

Bytes text_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A KORU header with these fields and a table of one terminator, where
// every page starts.
Bytes picture(int kind, int row_bytes, int rows, int pages) {
  Bytes bytes = koru_header({.kind = kind,
                             .row_bytes = row_bytes,
                             .rows = rows,
                             .pages = pages,
                             .page_stride = 0,
                             .table_start = 48,
                             .table_end = 44});
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0, 0});
  return bytes;
}

TEST(Detection, TextIsNoPictureAndEveryPictureIs) {
  const std::string file = program("file"), update = program("update-mime-database"),
                    gio = program("gio");
  if (file.empty() || update.empty() || gio.empty())
    GTEST_SKIP() << "needs file, update-mime-database and gio (packages file, shared-mime-info, "
                    "libglib2.0-bin)";
  TempDir dir;
  // The MIME database of the shipped package alone.
  const std::string database = dir.file("share/mime");
  ASSERT_EQ(run_binary(dir.path(), {"-p", database + "/packages"}, {.binary = "/bin/mkdir"}).status,
            0);
  write_file(database + "/packages/torvane.xml", read_file(kShare + "/mime/packages/torvane.xml"));
  ASSERT_EQ(run_binary(dir.path(), {database}, {.binary = update}).status, 0);

  struct Case {
    const char* what;
    Bytes bytes;
    bool picture;
  };
  const std::string shift_jis_notes =
      "# KORU \x83\x81\x83\x82 \x89\xE6\x91\x9C\x82\xCC\x83\x81"
      "\x83\x82\x82\xC5\x82\xB7\x81\x42\n";
  const Case cases[] = {
      {"the three-plane sample", read_file(kSamples + "/BARS3.KRU"), true},
      {"the four-plane sample", read_file(kSamples + "/BARS4.KRU"), true},
      {"a tall page, 640 x 32767", picture(0x20, 80, 32767, 1), true},
      {"a wide page of one row", picture(0x20, 32767, 1, 1), true},
      {"32767 pages of the widest DOS row", picture(0x25, 40, 32767, 32767), true},
      {"fields just below 2048 each", picture(0x25, 2047, 2047, 2047), true},
      {"two large fields and one small", picture(0x25, 32767, 32767, 2047), true},
      {"the 48-byte bomb", picture(0x25, 32767, 32767, 1), true},
      {"the 60-page bomb", picture(0x25, 32767, 32767, 60), true},
      {"# KORU notes",
       text_of("# KORU notes on the colour pictures of the old machine.\nMore text.\n"), false},
      {"a line end at byte 15", text_of("# KORU version\n2\n\n\n\n\n\n\n\n\nand so on, to 48\n"),
       false},
      {"tabs",
       text_of("\t\tKORU\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
               "\t\t\t\t\t\t\n"),
       false},
      {"UTF-8 notes", text_of("# KORU – notes on the palettes, café, naïve, über…\n\n"), false},
      {"Shift_JIS notes", text_of(shift_jis_notes + shift_jis_notes), false},
      // Fields that torvane-png cannot draw, or that no picture has.
      {"negative pages", picture(0x25, 40, 200, -1), false},
      {"all three fields from 2048", picture(0x25, 2048, 2048, 2048), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No extension: the content alone decides.
    const std::string path = dir.file("sample");
    write_file(path, c.bytes);
    const BinaryRun by_file =
        run_binary(dir.path(), {"-b", "--mime-type", "-m", kShare + "/torvane/koru.magic", path},
                   {.binary = file});
    EXPECT_EQ(trimmed(by_file.output) == "image/x-koru", c.picture) << "file: " << by_file.output;
    const BinaryRun by_gio =
        run_binary(dir.path(),
                   {"XDG_DATA_DIRS=" + dir.file("share"), "XDG_DATA_HOME=" + dir.file("none"), gio,
                    "info", "-a", "standard::content-type", path},
                   {.binary = "/usr/bin/env"});
    EXPECT_EQ(by_gio.output.find("image/x-koru") != std::string::npos, c.picture)
        << "gio: " << by_gio.output;
    if (c.picture) {
      // torvane-png lays every one of them out: a budget of one pixel
      // refuses the page only after that, so nothing is drawn.
      const BinaryRun drawn = run_binary(dir.path(), {"--max-pixels", "1", "-o", "t.png", path},
                                         {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
      EXPECT_NE(drawn.errors.find("over the limit of 1;"), std::string::npos) << drawn.errors;
    }
  }
  const std::string described = trimmed(
      run_binary(dir.path(), {"-b", "-m", kShare + "/torvane/koru.magic", kSamples + "/BARS4.KRU"},
                 {.binary = file})
          .output);
  EXPECT_EQ(described, "KORU picture, 4 planes, 40 row bytes, 200 rows, 2 pages");
}

}  // namespace

}  // namespace torvane
