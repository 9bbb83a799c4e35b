// torvane.exe's promises about files under wine, as Linux torvane keeps
// them: the zeros past a source's end as holes, a size that no file can
// have refused before any page, devices taken for no file, long and
// drive-relative names, and no temporary file left by Ctrl-C, Ctrl-Break
// or the console's closing.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/console_texts.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "torvane_exe.h"

namespace torvane {

namespace {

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
    if (had_target) {
      EXPECT_EQ(read_file(directory.file("BOMB.DAT")), bytes_of("precious"));
    }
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

}  // namespace

}  // namespace torvane
