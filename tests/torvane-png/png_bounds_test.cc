// torvane-png's bounds, end to end on the built binary: the pixel budget of
// a full-size page, the bound on what is held in memory from standard input
// and from files whose size cannot be told, running out of memory, and the
// signals that end a run waiting to open its output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "common/bounds.h"
#include "png_test_support.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace torvane {

namespace {

// The sample pages are 320 x 200 pixels: 64000.
TEST(PngBounds, APageOverThePixelBudgetIsRefusedUnlessItsImageIsSmaller) {
  struct Case {
    std::vector<std::string> options;
    const char* refusal;  // empty: drawn
  };
  const Case cases[] = {
      {{"--max-pixels", "64000"}, ""},
      {{"--max-pixels", "63999"},
       "torvane-png: BARS4.KRU: page 1 is 320 x 200 pixels, over the limit of 63999; "
       "--max-pixels raises it\n"},
      // The image is what counts: enlarged it is over, scaled down within.
      {{"--max-pixels", "64000", "--scale", "2x1"},
       "torvane-png: BARS4.KRU: page 1 is 640 x 200 pixels, over the limit of 64000; "
       "--max-pixels raises it\n"},
      {{"--max-pixels", "1000", "--size", "32"}, ""},
      {{"--max-pixels", "0", "--scale", "4"}, ""},
      {{"--max-pixels", "63999", "--page", "2", "-f", "pnm"},
       "torvane-png: BARS4.KRU: page 2 is 320 x 200 pixels, over the limit of 63999; "
       "--max-pixels raises it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    TempDir dir;
    write_file(dir.file("BARS4.KRU"), read_file(kSamples + "/BARS4.KRU"));
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-o", "page.img", "BARS4.KRU"});
    const BinaryRun run = run_png(dir.path(), arguments);
    if (*c.refusal == '\0') {
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      EXPECT_GT(read_file(dir.file("page.img")).size(), 0u);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors, c.refusal);
      // Refused before the output was opened: nothing was made.
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"BARS4.KRU"});
    }
  }
}

// A header of 48 bytes declares a page of 262136 x 32767 pixels; every page
// is refused at once, and the message names the first of them.
TEST(PngBounds, ABombsFullSizePagesAreRefusedAtOnce) {
  TempDir dir;
  Bytes bomb = koru_header({.kind = 0x25,
                            .row_bytes = 32767,
                            .rows = 32767,
                            .pages = 3,
                            .table_start = 48,
                            .table_end = -4});
  write_file(dir.file("bomb.kru"), bomb);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-d", ".", "bomb.kru"},
        std::vector<std::string>{"-f", "pnm", "-o", "-", "bomb.kru"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const BinaryRun run = run_png(dir.path(), arguments);
    EXPECT_EQ(run.status, 1);
    // The limit weighs the 48 bytes the file holds of the page.
    EXPECT_EQ(run.errors,
              "torvane-png: bomb.kru: page 1 is 262136 x 32767 pixels, over the limit of " +
                  std::to_string(weighed_pixel_budget(kDefaultPixelBudget, 48, 1)) +
                  "; --max-pixels raises it\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"bomb.kru"});
  }
}

// A file that tells no size is read whole, as standard input is, to the
// bound: /dev/zero ends at once with its message, a pipe with a picture in
// it is drawn. The CPU limit only turns a run without end into a failure.
TEST(PngBounds, InputsWithoutASizeAreReadToTheBound) {
  const Bytes picture = read_file(kSamples + "/BARS4.KRU");
  Bytes at_bound = picture;
  at_bound.resize(kHeldSourceLimit, 0);
  Bytes past_bound = at_bound;
  past_bound.push_back(0);
  const std::string refusal =
      ": more than 64 MiB, the most read from standard input, a pipe or a device\n";
  struct Case {
    const char* what;
    std::string input;  // the FILE argument
    std::optional<Bytes> standard_input;
    std::string errors;  // empty: drawn
  };
  const Case cases[] = {
      {"/dev/zero", "/dev/zero", std::nullopt, "torvane-png: /dev/zero" + refusal},
      {"standard input at the bound", "-", at_bound, ""},
      {"standard input past it", "-", past_bound, "torvane-png: -" + refusal},
      {"a pipe named as FILE", "/dev/stdin", picture, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const BinaryRun run = run_png(dir.path(), {"--size", "128", "-o", "t.png", c.input},
                                  {.cpu_seconds = 10, .input = c.standard_input});
    EXPECT_EQ(run.errors, c.errors);
    if (c.errors.empty()) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(decode_png(dir.file("t.png")).width, 128u);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
  }
}

// Running out of memory is a message and status 1, never an abort: here
// standard input grows past what the address space allows.
TEST(PngBounds, RunningOutOfMemoryIsAFailureNotACrash) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#else
  TempDir dir;
  const BinaryRun run = run_png(dir.path(), {"-o", "t.png", "-"},
                                {.cpu_seconds = 10,
                                 .address_space = uint64_t{48} << 20,
                                 .input = Bytes(uint64_t{60} << 20, 0)});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "torvane-png: -: cannot draw: Cannot allocate memory\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
#endif
}

// -o naming a named pipe that nobody reads: the open waits, and each
// terminating signal still ends the run at once, leaving nothing behind.
TEST(PngBounds, ASignalEndsARunThatWaitsToOpenItsOutput) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    write_file(dir.file("BARS4.KRU"), read_file(kSamples + "/BARS4.KRU"));
    ASSERT_EQ(mkfifo(dir.file("out").c_str(), 0600), 0);
    SpawnedBinary spawned =
        spawn_binary(dir.path(), {"-o", "out", "BARS4.KRU"}, {.binary = TORVANE_PNG_BINARY});
    // Long enough to be waiting in the open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(spawned.pid, signal_number);
    std::optional<int> wait_status = ended_within(spawned.pid, 5);
    if (!wait_status) {
      kill(spawned.pid, SIGKILL);
      wait_binary(spawned.pid);
    }
    close(spawned.output_fd);
    ASSERT_TRUE(wait_status) << "the signal did not end the run";
    EXPECT_TRUE(WIFSIGNALED(*wait_status) && WTERMSIG(*wait_status) == signal_number)
        << *wait_status;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"BARS4.KRU", "out"}));
  }
}

}  // namespace

}  // namespace torvane
