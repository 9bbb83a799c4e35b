// torvane.exe under wine, against this build's Linux torvane: the same .DAT
// bytes from the samples and from pictures made here, the messages' bytes
// in the console's code page (CP932 and UTF-8) and as Shift_JIS where the
// code page cannot hold them, an old target kept when a run fails, names
// in Japanese, and the README's batch file. Its promises about files are
// in torvane_exe_files_test.cc.
//
// Wine gives a program no console when its output is a pipe, and then
// Windows' rule stands: the OEM code page, 932 under a Japanese locale. A
// console, and with it chcp, needs a terminal: script(1) lends one.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/console_texts.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "torvane_exe.h"

namespace torvane {

namespace {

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
  EXPECT_EQ(run_in_console(directory.path(), "chcp 65001 >nul & " + exe + " PIC > progress.txt & " + exe +
                                          " 写真 > missing.txt"),
            2);
  EXPECT_EQ(text_of(read_file(directory.file("progress.txt"))), progress_text(2));
  EXPECT_EQ(text_of(read_file(directory.file("missing.txt"))),
            expected_message(Message::kSourceMissing, {"写真.KRU"}));
}

TEST(TorvaneExe, WritesItsMessagesInCodePage932InAJapaneseConsole) {
  TempDir directory;
  const std::string exe = exe_in_cmd();
  EXPECT_EQ(run_in_console(directory.path(), exe + " 写真 > missing.txt"), 2);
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

// Redirected where the code page cannot hold the texts, as code page 437
// of wine in the C locale: the DOS tool's Shift_JIS bytes, CR LF and all,
// as Linux torvane writes them in a locale of ASCII.
TEST(TorvaneExe, WritesShiftJisWhereTheCodePageCannotHoldTheTexts) {
  std::string banner = banner_text();
  banner.insert(banner.size() - 1, "\r");
  const std::vector<MessageCase> cases = {
      {"no argument", {}, 1, banner + expected_message(Message::kUsage)},
      {"a missing source", {"NOPE"}, 2, expected_message(Message::kSourceMissing, {"NOPE.KRU"})},
      {"not KORU", {"TEXT"}, 2, expected_message(Message::kWrongFormat, {"TEXT.KRU"})},
      {"a picture", {"PIC"}, 0, progress_text(2)},
  };
  for (const MessageCase& message : cases) {
    SCOPED_TRACE(message.what);
    TempDir directory;
    write_file(directory.file("TEXT.KRU"), bytes_of(std::string(64, 'x')));
    write_file(directory.file("PIC.KRU"), sample_picture(true));
    const BinaryRun run = run_exe(directory, message.arguments, "C");
    EXPECT_EQ(run.status, message.status);
    EXPECT_EQ(run.output, to_shift_jis(message.expected_utf8));
    EXPECT_EQ(run.output, run_binary(directory.path(), message.arguments).output);
  }
}

// The README's batch file for a folder, as the .zip gives it, run by
// wine's cmd with torvane.exe on PATH over a folder where several
// pictures fail: each one that failed is listed, by its whole name, and
// the others are converted.
TEST(WindowsReadme, TheBatchFileListsEveryPictureThatFailed) {
  const std::string readme = text_of(read_file(TORVANE_WINDOWS_README));
  const size_t start = readme.find("    @echo off");
  const size_t end = readme.find("    pause", start);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::string batch;
  for (size_t line = start; line <= end;) {
    const size_t next = readme.find('\n', line);
    batch += readme.substr(line + 4, next - line - 4) + "\r\n";
    line = next + 1;
  }
  TempDir directory;
  write_file(directory.file("convert-all.bat"), bytes_of(batch));
  write_file(directory.file("GOOD1.KRU"), sample_picture(true));
  write_file(directory.file("GOOD2.KRU"), sample_picture(false));
  for (const char* name : {"BAD1.KRU", "BAD2.KRU", "BAD3.KRU"})
    write_file(directory.file(name), bytes_of(std::string(64, 'x')));
  std::string path = TORVANE_WINDOWS_PROGRAMS_IN_WINE;
  for (char& c : path) c = c == '/' ? '\\' : c;
  setenv("WINEPATH", path.c_str(), 1);
  BinaryOptions options;
  options.binary = TORVANE_WINE;
  options.locale = kJapaneseLocale;
  options.input = Bytes{};  // for the pause at its end
  const BinaryRun run = run_binary(directory.path(), {"cmd", "/c", "convert-all.bat"}, options);
  unsetenv("WINEPATH");
  const std::string listed = run.output.substr(0, run.output.find("\r\n"));
  ASSERT_TRUE(listed.starts_with("failed: ")) << run.output;
  std::vector<std::string> failed;
  for (size_t at = 8; at < listed.size();) {
    const size_t space = listed.find(' ', at);
    failed.push_back(listed.substr(at, space - at));
    at = space == std::string::npos ? listed.size() : space + 1;
  }
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<std::string>{"BAD1.KRU", "BAD2.KRU", "BAD3.KRU"}));
  EXPECT_EQ(read_file(directory.file("GOOD1.DAT")), linux_dat(sample_picture(true)));
  EXPECT_EQ(read_file(directory.file("GOOD2.DAT")), linux_dat(sample_picture(false)));
}

}  // namespace

}  // namespace torvane
