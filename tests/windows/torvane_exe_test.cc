// torvane.exe under wine, against this build's Linux torvane: the same .DAT
// bytes from the samples and from pictures made here, the messages' bytes
// in the console's code page (CP932 and UTF-8), an old target kept when a
// run fails, and names in Japanese.
//
// Wine gives a program no console when its output is a pipe, and then
// Windows' rule stands: the OEM code page, 932 under a Japanese locale. A
// console, and with it chcp, needs a terminal: script(1) lends one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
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
int run_in_console(const std::string& directory, const std::string& command) {
  BinaryOptions options;
  options.binary = TORVANE_SCRIPT;
  options.locale = kJapaneseLocale;
  const std::string wine_command = std::string(TORVANE_WINE) + " cmd /c '" + command + "'";
  return run_binary(directory, {"-qec", wine_command, "/dev/null"}, options).status;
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

// Whether two files hold the same bytes, read a piece at a time: a .DAT of
// holes may be larger than the tests should hold in memory.
bool same_bytes(const std::string& a, const std::string& b) {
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
std::string read_all(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(got));
  return bytes;
}

// A picture of a few bytes whose header declares `pages` pages of `rows`
// rows of `row_bytes` bytes a plane, all of them past its end but the
// first row's bytes: zeros that the .DAT holds as holes.
Bytes declaring_picture(int row_bytes, int rows, int pages) {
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

// A 100-byte picture that declares 1 GiB of pages: the .DAT of the same
// bytes as Linux torvane's, its zeros holes that take no room on ext4.
TEST(TorvaneExe, LeavesTheZerosPastTheSourcesEndAsHoles) {
  TempDir directory, on_linux;
  if (!keeps_holes(directory.path())) GTEST_SKIP() << "the file system here keeps no holes";
  const Bytes picture = declaring_picture(4096, 4096, 64);
  ASSERT_EQ(picture.size(), 100u);
  write_file(directory.file("GIG.KRU"), picture);
  write_file(on_linux.file("GIG.KRU"), picture);
  const BinaryRun run = run_exe(directory, {"GIG"});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run_binary(on_linux.path(), {"GIG"}).status, 0);
  struct stat status {};
  ASSERT_EQ(stat(directory.file("GIG.DAT").c_str(), &status), 0);
  EXPECT_EQ(uint64_t(status.st_size), 10 + (uint64_t{64} << 24));
  EXPECT_LT(bytes_on_disk(directory.file("GIG.DAT")), uint64_t{1} << 20);
  EXPECT_TRUE(same_bytes(directory.file("GIG.DAT"), on_linux.file("GIG.DAT")));
  EXPECT_EQ(directory.entries(), (std::vector<std::string>{"GIG.DAT", "GIG.KRU"}));
}

// A picture that declares 35 TB, more than any file of ext4 can hold, is
// refused before its zeros are skipped, with nothing written: the old
// target is kept, and nothing is left beside it.
TEST(TorvaneExe, RefusesASizeTheVolumeCannotHoldAtOnce) {
  const Bytes picture = thirty_five_terabyte_picture();
  for (bool had_target : {false, true}) {
    SCOPED_TRACE(had_target ? "an old target" : "no target");
    TempDir directory;
    write_file(directory.file("BOMB.KRU"), picture);
    if (had_target) write_file(directory.file("BOMB.DAT"), bytes_of("precious"));
    BinaryOptions options;
    options.binary = TORVANE_WINE;
    options.locale = kJapaneseLocale;
    // A guard for the disk, were the zeros written.
    options.file_size_limit = uint64_t{256} << 20;
    const auto started = std::chrono::steady_clock::now();
    const BinaryRun run =
        run_binary(directory.path(), {TORVANE_WINDOWS_TORVANE, "BOMB"}, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.status, 2);
    EXPECT_LT(took, std::chrono::seconds(2));
    // Before the first page, so that not a byte of it is written.
    EXPECT_EQ(run.output, to_shift_jis(expected_message(Message::kWriteFailed, {"BOMB.DAT"})));
    EXPECT_EQ(directory.entries(), had_target ? (std::vector<std::string>{"BOMB.DAT", "BOMB.KRU"})
                                              : (std::vector<std::string>{"BOMB.KRU"}));
    if (had_target) EXPECT_EQ(read_file(directory.file("BOMB.DAT")), bytes_of("precious"));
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

// A device's name is no picture: CON, NUL and COM1, with any extension,
// and the namespace of devices are not found, at once, and nothing is
// opened for writing or left behind.
TEST(TorvaneExe, TakesADevicesNameForNoFile) {
  struct DeviceCase {
    const char* argument;
    const char* source;  // the source's name in the message
  };
  const std::vector<DeviceCase> cases = {
      {"CON", "CON.KRU"},   {"NUL", "NUL.KRU"},         {"nul.txt", "nul.KRU"},
      {"COM1", "COM1.KRU"}, {"LPT1", "LPT1.KRU"},       {"Z:NUL", "Z:NUL.KRU"},
      {"aux", "aux.KRU"},   {"\\\\.\\PIPE\\PIC", "\\\\.\\PIPE\\PIC.KRU"},
  };
  for (const DeviceCase& device : cases) {
    SCOPED_TRACE(device.argument);
    TempDir directory;
    BinaryOptions options;
    options.binary = TORVANE_WINE;
    options.locale = kJapaneseLocale;
    const SpawnedBinary spawned =
        spawn_binary(directory.path(), {TORVANE_WINDOWS_TORVANE, device.argument}, options);
    ASSERT_GT(spawned.pid, 0);
    // A device that is read (COM1, AUX) can wait for ever.
    const std::optional<int> ended = ended_within(spawned.pid, 20);
    if (!ended) {
      kill(spawned.pid, SIGKILL);
      wait_binary(spawned.pid);
    }
    const std::string output = read_all(spawned.output_fd);
    close(spawned.output_fd);
    ASSERT_TRUE(ended.has_value()) << "still reading the device";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 2) << *ended;
    EXPECT_EQ(output, to_shift_jis(expected_message(Message::kSourceMissing, {device.source})));
    EXPECT_EQ(directory.entries(), std::vector<std::string>{});
  }
}

// A path of more than 260 characters works, under the "\\?\" prefix, as
// relative and as absolute name. (Wine keeps no limit of MAX_PATH, so
// here the paths show that the prefix is sound, not that it is needed.)
TEST(TorvaneExe, TakesPathsOfMoreThan260Characters) {
  const Bytes picture = sample_picture(true, 4, 6, 2);
  const Bytes expected = linux_dat(picture);
  TempDir directory;
  std::string deep;
  for (int level = 0; level < 3; ++level) {
    deep += (level > 0 ? "/" : "") + std::string(100, 'd');
    ASSERT_EQ(mkdir(directory.file(deep).c_str(), 0777), 0);
  }
  write_file(directory.file(deep + "/PIC.KRU"), picture);
  const std::string absolute = "Z:" + directory.file(deep) + "/PIC";
  for (const std::string& name : {deep + "/PIC", absolute}) {
    SCOPED_TRACE(name.size());
    ASSERT_GT(name.size(), 260u);
    const BinaryRun run = run_exe(directory, {name});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(read_file(directory.file(deep + "/PIC.DAT")), expected);
    EXPECT_EQ(TempDir::entries_of(directory.file(deep)),
              (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
    unlink(directory.file(deep + "/PIC.DAT").c_str());
  }
}

// A drive-relative name such as Z:PIC is the file in that drive's current
// directory, its temporary file beside it, while the current directory is
// on another drive: cmd leaves Z:'s own behind when it goes to C:. That
// directory lies on another file system than C: (tmpfs), so that a
// temporary file made elsewhere could not be moved into place.
TEST(TorvaneExe, TakesADriveRelativeName) {
  struct stat shm {}, drive_c {};
  if (stat("/dev/shm", &shm) != 0 || stat(TORVANE_WINE_PREFIX "/drive_c", &drive_c) != 0 ||
      shm.st_dev == drive_c.st_dev)
    GTEST_SKIP() << "no other file system than C:'s at /dev/shm";
  std::string path = "/dev/shm/torvane-drive-XXXXXX";
  ASSERT_NE(mkdtemp(path.data()), nullptr);
  const Bytes picture = sample_picture(true, 4, 6, 2);
  write_file(path + "/PIC.KRU", picture);
  const int status = run_in_console(path, "cd /d C:\\ & " + exe_in_cmd() + " Z:PIC > NUL");
  const std::vector<std::string> entries = TempDir::entries_of(path);
  const Bytes dat = read_file(path + "/PIC.DAT");
  unlink((path + "/PIC.DAT").c_str());
  unlink((path + "/PIC.KRU").c_str());
  rmdir(path.c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dat, linux_dat(picture));
  EXPECT_EQ(entries, (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
}

// Ctrl-C, Ctrl-Break and the console window's closing in the middle of a
// long conversion, held there by its own progress lines, which nothing
// reads: the temporary file goes, the old target stays, and the process
// ends with the status that Windows gives a process Ctrl-C ended. Ctrl-C
// comes as wine delivers it from a terminal (SIGINT to the process, the
// console's event in it), and every event as the console sends it
// (console_event: kernelbase's CtrlRoutine run on a thread of its own).
TEST(TorvaneExe, LeavesNoTemporaryFileWhenAConsoleEventEndsIt) {
  struct EventCase {
    const char* what;
    const char* event;  // console_event's name for it, or null for SIGINT
  };
  const std::vector<EventCase> cases = {
      {"SIGINT, from a terminal", nullptr},
      {"Ctrl-C", "c"},
      {"Ctrl-Break", "break"},
      {"closing the console", "close"},
  };
  for (const EventCase& event : cases) {
    SCOPED_TRACE(event.what);
    TempDir directory;
    write_file(directory.file("PIC.KRU"), declaring_picture(1, 1, 32767));
    write_file(directory.file("PIC.DAT"), bytes_of("precious"));
    BinaryOptions options;
    options.binary = TORVANE_WINE;
    options.locale = kJapaneseLocale;
    std::vector<std::string> words = {TORVANE_WINDOWS_TORVANE, "PIC"};
    if (event.event != nullptr)
      words = {TORVANE_WINDOWS_CONSOLE_EVENT, event.event, ".", exe_in_cmd(), "PIC"};
    const SpawnedBinary spawned = spawn_binary(directory.path(), words, options);
    ASSERT_GT(spawned.pid, 0);
    if (event.event == nullptr) {
      bool started = false;
      for (int wait = 0; wait < 400 && !started; ++wait) {
        for (const std::string& entry : directory.entries())
          started = started || entry.starts_with(".torvane-");
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_TRUE(started) << "the temporary file never came";
      // Held in its progress lines, the run has not ended.
      EXPECT_FALSE(ended_within(spawned.pid, 1).has_value());
      kill(spawned.pid, SIGINT);
    }
    const std::optional<int> ended = ended_within(spawned.pid, 30);
    if (!ended) {
      kill(spawned.pid, SIGKILL);
      wait_binary(spawned.pid);
    }
    close(spawned.output_fd);
    ASSERT_TRUE(ended.has_value());
    // 0xC000013A, STATUS_CONTROL_C_EXIT, of which the low byte is the status.
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0x3A) << *ended;
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
    EXPECT_EQ(read_file(directory.file("PIC.DAT")), bytes_of("precious"));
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
