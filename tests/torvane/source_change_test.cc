// Sources other than a quiet regular file, end to end. What another program
// does to the source while torvane reads it: renaming another file over it,
// linking it or changing its mode leaves its bytes as they were and is no
// change; rewriting it in place, growing it or cutting it short is, and
// gives the read error. A pipe or a device is read whole, to a bound.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/console_texts.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/reference_converter.h"
#include "support/temp_dir.h"

namespace torvane {

namespace {

// Reads everything that is left on `fd`, then closes it.
std::string drain(int fd) {
  std::string all;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    all.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return all;
}

TEST(SourceChanges, OnlyAChangeOfTheBytesIsAReadError) {
  // 30000 pages print far more progress than a pipe holds: with nobody
  // reading it, the run waits in the middle of its pages, the source open.
  Bytes picture = koru_header({.rows = 0, .pages = 30000, .table_start = 48, .table_end = 52});
  picture.insert(picture.end(), {3, 0, 10, 0, 0xFF, 0xFF, 0, 0});
  picture.resize(4096, 0x5A);
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> change;
    bool a_change;
  };
  const Case cases[] = {
      {"another file renamed over it",
       [&](const TempDir& d) {
         write_file(d.file("NEW.KRU"), sample_picture(false));
         ASSERT_EQ(rename(d.file("NEW.KRU").c_str(), d.file("PIC.KRU").c_str()), 0);
       },
       false},
      {"linked",
       [](const TempDir& d) {
         ASSERT_EQ(link(d.file("PIC.KRU").c_str(), d.file("COPY.KRU").c_str()), 0);
       },
       false},
      {"chmod'ed", [](const TempDir& d) { ASSERT_EQ(chmod(d.file("PIC.KRU").c_str(), 0400), 0); },
       false},
      {"rewritten in place",
       [](const TempDir& d) {
         const int fd = open(d.file("PIC.KRU").c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "\x77\x77", 2, 1000), 2);
         close(fd);
       },
       true},
      {"grown",
       [](const TempDir& d) {
         const int fd = open(d.file("PIC.KRU").c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, "more", 4), 4);
         close(fd);
       },
       true},
      {"cut short", [](const TempDir& d) { ASSERT_EQ(truncate(d.file("PIC.KRU").c_str(), 60), 0); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("PIC.KRU"), picture);
    SpawnedBinary spawned = spawn_binary(dir.path(), {"PIC"}, {.locale = "C.UTF-8"});
    // The first progress line: the source is open and stamped.
    char first[64];
    ASSERT_GT(read(spawned.output_fd, first, sizeof first), 0);
    // Long enough for the modification time to move on, and for the run to
    // fill the pipe and wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    c.change(dir);
    const std::string output = drain(spawned.output_fd);
    const int wait_status = wait_binary(spawned.pid);
    ASSERT_TRUE(WIFEXITED(wait_status)) << wait_status;
    if (c.a_change) {
      EXPECT_EQ(WEXITSTATUS(wait_status), 2);
      const std::string message = expected_message(Message::kReadError);
      ASSERT_GE(output.size(), message.size());
      EXPECT_EQ(output.substr(output.size() - message.size()), message);
      EXPECT_EQ(access(dir.file("PIC.DAT").c_str(), F_OK), -1);
    } else {
      EXPECT_EQ(WEXITSTATUS(wait_status), 0) << output.substr(output.size() - 80);
      EXPECT_EQ(read_file(dir.file("PIC.DAT")), *reference_dat(picture));
    }
  }
}

TEST(SourceChanges, APipeOrADeviceIsReadWholeToABound) {
  const Bytes picture = sample_picture(true, 40, 200, 3);
  {
    SCOPED_TRACE("/dev/zero, which never ends");
    TempDir dir;
    ASSERT_EQ(symlink("/dev/zero", dir.file("PIC.KRU").c_str()), 0);
    const BinaryRun run = run_binary(dir.path(), {"PIC"}, {.locale = "C.UTF-8", .cpu_seconds = 10});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, expected_message(Message::kReadError));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"PIC.KRU"});
  }
  {
    SCOPED_TRACE("a named pipe with a picture in it");
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("PIC.KRU").c_str(), 0600), 0);
    std::thread writer([&] {
      const int fd = open(dir.file("PIC.KRU").c_str(), O_WRONLY);
      if (fd < 0) return;
      if (write(fd, picture.data(), picture.size()) != static_cast<ssize_t>(picture.size()))
        ADD_FAILURE() << "the pipe was not read whole";
      close(fd);
    });
    const BinaryRun run = run_binary(dir.path(), {"PIC"}, {.cpu_seconds = 10});
    writer.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.file("PIC.DAT")), *reference_dat(picture));
  }
}

}  // namespace

}  // namespace torvane
