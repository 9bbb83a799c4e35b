// torvane.exe under wine, against this build's Linux torvane: the same .DAT
// bytes from the samples and from pictures made here, the messages' bytes
// in the console's code page (CP932 and UTF-8), an old target kept when a
// run fails, and names in Japanese.
//
// Wine gives a program no console when its output is a pipe, and then
// Windows' rule stands: the OEM code page, 932 under a Japanese locale. A
// console, and with it chcp, needs a terminal: script(1) lends one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "wine.h"

namespace torvane {

namespace {

BinaryRun run_exe(const TempDir& directory, const std::vector<std::string>& arguments,
                  const std::string& locale = kJapaneseLocale) {
  return run_under_wine(TORVANE_WINDOWS_TORVANE, directory, arguments, locale);
}

// Runs `command` in wine's cmd inside a terminal, so that the program has a
// console; its own output redirected to a file there is what it wrote.
int run_in_console(const TempDir& directory, const std::string& command) {
  BinaryOptions options;
  options.binary = TORVANE_SCRIPT;
  options.locale = kJapaneseLocale;
  const std::string wine_command = std::string(TORVANE_WINE) + " cmd /c '" + command + "'";
  return run_binary(directory.path(), {"-qec", wine_command, "/dev/null"}, options).status;
}

// The .DAT that Linux torvane makes of `picture`.
Bytes linux_dat(const Bytes& picture) {
  TempDir directory;
  write_file(directory.file("PIC.KRU"), picture);
  const BinaryRun run = run_binary(directory.path(), {"PIC"});
  EXPECT_EQ(run.status, 0);
  return read_file(directory.file("PIC.DAT"));
}

// The .exe as cmd names it: wine's drive Z: is the Linux root.
std::string exe_in_cmd() {
  std::string path = "Z:" TORVANE_WINDOWS_TORVANE;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct PictureCase {
  const char* what;
  Bytes picture;
};

std::vector<PictureCase> pictures() {
  std::vector<PictureCase> cases = {
      {"BARS3.KRU", read_file(TORVANE_EXAMPLES "/BARS3.KRU")},
      {"BARS4.KRU", read_file(TORVANE_EXAMPLES "/BARS4.KRU")},
      {"three planes, 3 x 7, 2 pages", sample_picture(false)},
      {"four planes, 3 x 7, 2 pages", sample_picture(true)},
      // The widths where the row kernels change, and a large page.
      {"four planes, 17 x 13, 3 pages", sample_picture(true, 17, 13, 3)},
      {"three planes, 33 x 5, 4 pages", sample_picture(false, 33, 5, 4)},
      {"four planes, 80 x 400, 1 page", sample_picture(true, 80, 400, 1)},
  };
  // Cut short inside the last page: the pages before it are converted and
  // the rest is zeros, as on Linux.
  Bytes cut = sample_picture(true, 9, 11, 3);
  cut.resize(cut.size() - 100);
  cases.push_back({"four planes, cut inside the last page", cut});
  // A header alone, with pages that have no rows.
  KoruFields empty;
  empty.kind = 0x25;
  empty.row_bytes = 4;
  empty.pages = 2;
  cases.push_back({"pages without rows", koru_header(empty)});
  return cases;
}

TEST(TorvaneExe, WritesTheSameDatAsLinuxTorvane) {
  for (const PictureCase& picture : pictures()) {
    SCOPED_TRACE(picture.what);
    TempDir directory;
    write_file(directory.file("PIC.KRU"), picture.picture);
    const BinaryRun run = run_exe(directory, {"PIC"});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(read_file(directory.file("PIC.DAT")), linux_dat(picture.picture));
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
  }
}

// What the messages are as bytes when the output is a pipe: CP932, exactly
// the Shift_JIS texts of the DOS tool, CR LF and all.
struct MessageCase {
  const char* what;
  std::vector<std::string> arguments;
  int status;
  std::string expected_utf8;
};

TEST(TorvaneExe, WritesItsMessagesInCodePage932WhenRedirected) {
  std::string banner = banner_text();
  banner.insert(banner.size() - 1, "\r");
  const std::vector<MessageCase> cases = {
      {"no argument", {}, 1, banner + expected_message(Message::kUsage)},
      {"two arguments", {"A", "B"}, 1, banner + expected_message(Message::kUsage)},
      {"a missing source", {"NONE"}, 2, expected_message(Message::kSourceMissing, {"NONE.KRU"})},
      {"a Japanese name", {"写真"}, 2, expected_message(Message::kSourceMissing, {"写真.KRU"})},
      {"not KORU", {"TEXT"}, 2, expected_message(Message::kWrongFormat, {"TEXT.KRU"})},
      {"a picture", {"PIC"}, 0, progress_text(2)},
  };
  for (const MessageCase& message : cases) {
    SCOPED_TRACE(message.what);
    TempDir directory;
    write_file(directory.file("TEXT.KRU"), bytes_of("not a picture at all, but long enough to "
                                                    "hold a header of forty-eight bytes"));
    write_file(directory.file("PIC.KRU"), sample_picture(true));
    const BinaryRun run = run_exe(directory, message.arguments);
    EXPECT_EQ(run.status, message.status);
    EXPECT_EQ(run.output, to_shift_jis(message.expected_utf8));
  }
}

TEST(TorvaneExe, WritesItsMessagesInUtf8UnderChcp65001) {
  TempDir directory;
  write_file(directory.file("PIC.KRU"), sample_picture(true));
  const std::string exe = exe_in_cmd();
  EXPECT_EQ(run_in_console(directory, "chcp 65001 >nul & " + exe + " PIC > progress.txt & " + exe +
                                          " 写真 > missing.txt"),
            2);
  EXPECT_EQ(text_of(read_file(directory.file("progress.txt"))), progress_text(2));
  EXPECT_EQ(text_of(read_file(directory.file("missing.txt"))),
            expected_message(Message::kSourceMissing, {"写真.KRU"}));
}

TEST(TorvaneExe, WritesItsMessagesInCodePage932InAJapaneseConsole) {
  TempDir directory;
  const std::string exe = exe_in_cmd();
  EXPECT_EQ(run_in_console(directory, exe + " 写真 > missing.txt"), 2);
  EXPECT_EQ(text_of(read_file(directory.file("missing.txt"))),
            to_shift_jis(expected_message(Message::kSourceMissing, {"写真.KRU"})));
}

TEST(TorvaneExe, KeepsTheOldTargetWhenARunFails) {
  const Bytes old_target = bytes_of("the .DAT of an earlier run");
  struct FailureCase {
    const char* what;
    Bytes source;
    bool read_only_target;
    std::string expected_utf8;
  };
  const std::vector<FailureCase> cases = {
      {"a source that is not KORU", bytes_of(std::string(64, 'x')), false,
       expected_message(Message::kWrongFormat, {"PIC.KRU"})},
      {"a read-only target", sample_picture(true), true,
       expected_message(Message::kTargetFailed, {"PIC.DAT"})},
  };
  for (const FailureCase& failure : cases) {
    SCOPED_TRACE(failure.what);
    TempDir directory;
    write_file(directory.file("PIC.KRU"), failure.source);
    write_file(directory.file("PIC.DAT"), old_target);
    if (failure.read_only_target) chmod(directory.file("PIC.DAT").c_str(), 0444);
    const BinaryRun run = run_exe(directory, {"PIC"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, to_shift_jis(failure.expected_utf8));
    EXPECT_EQ(read_file(directory.file("PIC.DAT")), old_target);
    // No temporary file is left beside it.
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
  }
}

TEST(TorvaneExe, ReplacesAnOldTarget) {
  TempDir directory;
  const Bytes picture = sample_picture(false, 5, 9, 2);
  write_file(directory.file("PIC.KRU"), picture);
  write_file(directory.file("PIC.DAT"), Bytes(100000, 0xAA));
  EXPECT_EQ(run_exe(directory, {"PIC"}).status, 0);
  EXPECT_EQ(read_file(directory.file("PIC.DAT")), linux_dat(picture));
  EXPECT_EQ(directory.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
}

TEST(TorvaneExe, TakesNamesOfAnyCaseAndScriptAndEitherSlash) {
  struct NameCase {
    const char* what;
    const char* directory;  // made inside the test's directory, or ""
    const char* file;       // the source's name there
    const char* argument;
    const char* target;  // where the .DAT is expected, from the test's directory
  };
  const std::vector<NameCase> cases = {
      {"Japanese", "", "絵.KRU", "絵", "絵.DAT"},
      {"Japanese, typed with its extension", "", "ＫＯＲＵ画像.KRU", "ＫＯＲＵ画像.kru",
       "ＫＯＲＵ画像.DAT"},
      {"in lower case", "", "PIC.KRU", "pic", "pic.DAT"},
      {"in a folder, with a backslash", "古い.v1", "PIC.KRU", "古い.v1\\PIC.X", "古い.v1/PIC.DAT"},
      {"in a folder, with a slash", "old", "PIC.KRU", "old/PIC", "old/PIC.DAT"},
  };
  const Bytes picture = sample_picture(true, 4, 6, 2);
  const Bytes expected = linux_dat(picture);
  for (const NameCase& name : cases) {
    SCOPED_TRACE(name.what);
    TempDir directory;
    std::string folder = directory.path();
    if (*name.directory != '\0') {
      folder += "/" + std::string(name.directory);
      mkdir(folder.c_str(), 0777);
    }
    write_file(folder + "/" + name.file, picture);
    const BinaryRun run = run_exe(directory, {name.argument});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_file(directory.file(name.target)), expected);
  }
}

}  // namespace

}  // namespace torvane
