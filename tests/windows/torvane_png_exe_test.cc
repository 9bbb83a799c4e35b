// torvane-png.exe under wine, against this build's Linux torvane-png: the
// same pages, pixel for pixel, decoded with libpng (the PNG bytes differ:
// Windows' imaging component encodes them), full size and as thumbnails,
// of the samples, of their .DAT files and of pictures made here; the same
// netpbm bytes; the same messages; nothing left behind by a failed run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "linux_dat.h"
#include "png_test_support.h"
#include "support/console_texts.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "wine.h"

namespace torvane {

namespace {

BinaryRun run_exe(const TempDir& directory, const std::vector<std::string>& arguments) {
  return run_under_wine(TORVANE_WINDOWS_TORVANE_PNG, directory, arguments);
}

struct PictureCase {
  const char* what;
  std::string name;  // the file's name, its extension telling its kind
  Bytes picture;
};

std::vector<PictureCase> pictures() {
  const Bytes bars3 = read_file(kSamples + "/BARS3.KRU");
  const Bytes bars4 = read_file(kSamples + "/BARS4.KRU");
  std::vector<PictureCase> cases = {
      {"BARS3.KRU, 8 colours", "BARS3.KRU", bars3},
      {"BARS4.KRU, 16 colours", "BARS4.KRU", bars4},
      {"BARS3.DAT", "BARS3.DAT", linux_dat(bars3)},
      {"BARS4.DAT", "BARS4.DAT", linux_dat(bars4)},
      // Widths that end inside a byte of every depth, and a tall page.
      {"three planes, 3 x 7, 2 pages", "SMALL.KRU", sample_picture(false)},
      {"four planes, 17 x 13, 3 pages", "ODD.KRU", sample_picture(true, 17, 13, 3)},
      {"three planes, 33 x 5, 2 pages", "WIDE.KRU", sample_picture(false, 33, 5, 2)},
      {"four planes, 80 x 400, 1 page", "TALL.KRU", sample_picture(true, 80, 400, 1)},
      {"the .DAT of 17 x 13", "ODD.DAT", linux_dat(sample_picture(true, 17, 13, 3))},
      {"a Japanese name", "絵.KRU", sample_picture(true, 4, 6, 2)},
  };
  // Cut short inside its last page: the rows past the end are black.
  Bytes cut = sample_picture(true, 9, 11, 3);
  cut.resize(cut.size() - 100);
  cases.push_back({"four planes, cut inside the last page", "CUT.KRU", cut});
  // Taller than a batch of rows handed to WIC, and cut short, so that the
  // black rows past its end come as one run across batches.
  Bytes tall = sample_picture(true, 80, 2400, 1);
  tall.resize(tall.size() - 80 * 4 * 1500);
  cases.push_back({"four planes, 640 x 2400, cut short", "LONG.KRU", tall});
  return cases;
}

// Every PNG that a run left in `directory`, decoded, by name.
std::vector<std::pair<std::string, DecodedPng>> pages_in(const TempDir& directory) {
  std::vector<std::pair<std::string, DecodedPng>> pages;
  for (const std::string& name : directory.entries()) {
    if (name.ends_with(".png")) pages.emplace_back(name, decode_png(directory.file(name)));
  }
  return pages;
}

TEST(TorvanePngExe, DrawsThePixelsOfLinuxTorvanePng) {
  // Full size, where the pages are ink or indexed, and thumbnails, where
  // they become grey or truecolour. Each run takes every picture at once:
  // a start of wine costs seconds.
  const std::vector<std::vector<std::string>> option_sets = {{}, {"--size", "48"}, {"-s", "150"}};
  const std::vector<PictureCase> cases = pictures();
  for (const std::vector<std::string>& options : option_sets) {
    SCOPED_TRACE(options.empty() ? "full size" : options.back());
    std::vector<std::string> arguments = options;
    TempDir on_linux, on_windows;
    for (const PictureCase& picture : cases) {
      arguments.push_back(picture.name);
      write_file(on_linux.file(picture.name), picture.picture);
      write_file(on_windows.file(picture.name), picture.picture);
    }
    const BinaryRun linux_run = run_png(on_linux.path(), arguments);
    ASSERT_EQ(linux_run.status, 0) << linux_run.errors;
    const BinaryRun run = run_exe(on_windows, arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    // The same files, so no temporary one left either.
    EXPECT_EQ(on_windows.entries(), on_linux.entries());
    const auto expected = pages_in(on_linux);
    const auto drawn = pages_in(on_windows);
    ASSERT_EQ(drawn.size(), expected.size());
    ASSERT_GE(drawn.size(), cases.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
      SCOPED_TRACE(drawn[i].first);
      EXPECT_EQ(drawn[i].second.width, expected[i].second.width);
      EXPECT_EQ(drawn[i].second.height, expected[i].second.height);
      EXPECT_TRUE(drawn[i].second.pixels == expected[i].second.pixels);
    }
  }
}

// netpbm goes through the same seam, and to standard output in binary,
// without a CR before any LF.
TEST(TorvanePngExe, WritesTheNetpbmBytesOfLinuxTorvanePng) {
  const std::vector<std::vector<std::string>> argument_sets = {
      {"--format", "pnm", "PIC.KRU", "PIC.DAT"},
      {"--format", "pnm", "--size", "40", "PIC.KRU", "PIC.DAT"},
      {"-f", "pnm", "-o", "-", "--page", "2", "PIC.KRU"},
  };
  const Bytes picture = sample_picture(true, 20, 30, 2);
  const Bytes dat = linux_dat(picture);
  for (const std::vector<std::string>& arguments : argument_sets) {
    SCOPED_TRACE(arguments[arguments.size() - 1]);
    TempDir on_linux, on_windows;
    for (const TempDir* directory : {&on_linux, &on_windows}) {
      write_file(directory->file("PIC.KRU"), picture);
      write_file(directory->file("PIC.DAT"), dat);
    }
    const BinaryRun linux_run = run_png(on_linux.path(), arguments);
    ASSERT_EQ(linux_run.status, 0) << linux_run.errors;
    const BinaryRun run = run_exe(on_windows, arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(run.output == linux_run.output);
    ASSERT_EQ(on_windows.entries(), on_linux.entries());
    for (const std::string& name : on_linux.entries())
      EXPECT_TRUE(read_file(on_windows.file(name)) == read_file(on_linux.file(name))) << name;
  }
}

// The messages' bytes are those of Linux, the causes named in the same
// words, in code page 932 when redirected (the name in Japanese), and a
// failed input leaves no file.
TEST(TorvanePngExe, WritesTheMessagesOfLinuxTorvanePng) {
  struct MessageCase {
    const char* what;
    std::vector<std::string> arguments;
  };
  const std::vector<MessageCase> cases = {
      {"bad inputs among good ones", {"TEXT.TXT", "MISSING.DAT", "HEAD.KRU", "GOOD.KRU"}},
      {"a missing Japanese name", {"写真.KRU"}},
      {"no input", {}},
      {"an unknown option", {"--colour", "GOOD.KRU"}},
      {"a size out of range", {"--size", "0", "GOOD.KRU"}},
      {"a file where the directory should be", {"-d", "TEXT.TXT", "GOOD.KRU"}},
  };
  for (const MessageCase& message : cases) {
    SCOPED_TRACE(message.what);
    TempDir on_linux, on_windows;
    for (const TempDir* directory : {&on_linux, &on_windows}) {
      write_file(directory->file("TEXT.TXT"), bytes_of("just some words, not a picture\n"));
      Bytes head = sample_picture(false);
      head.resize(30);
      write_file(directory->file("HEAD.KRU"), head);
      write_file(directory->file("GOOD.KRU"), sample_picture(true));
    }
    const BinaryRun linux_run = run_png(on_linux.path(), message.arguments);
    ASSERT_NE(linux_run.errors, "");
    const BinaryRun run = run_exe(on_windows, message.arguments);
    EXPECT_EQ(run.status, linux_run.status);
    EXPECT_EQ(run.errors, to_shift_jis(linux_run.errors));
    EXPECT_EQ(on_windows.entries(), on_linux.entries());
  }
}

// A page that cannot replace its old file leaves that file as it was and
// no temporary file beside it; the other pages are drawn.
TEST(TorvanePngExe, KeepsAnOldPageWhenItCannotBeReplaced) {
  TempDir directory;
  write_file(directory.file("PIC.KRU"), sample_picture(true));
  const Bytes old_page = bytes_of("page 2 of an earlier run");
  write_file(directory.file("PIC.KRU-2.png"), old_page);
  chmod(directory.file("PIC.KRU-2.png").c_str(), 0444);
  const BinaryRun run = run_exe(directory, {"PIC.KRU"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.errors.starts_with("torvane-png: PIC.KRU: cannot ")) << run.errors;
  EXPECT_TRUE(run.errors.find("PIC.KRU-2.png: Permission denied\n") != std::string::npos)
      << run.errors;
  EXPECT_EQ(read_file(directory.file("PIC.KRU-2.png")), old_page);
  EXPECT_EQ(directory.entries(),
            (std::vector<std::string>{"PIC.KRU", "PIC.KRU-1.png", "PIC.KRU-2.png"}));
}

// Redirected where the code page cannot hold a name given, as code page
// 437 of wine in C.UTF-8 (whose command line wine reads in UTF-8): the
// English messages in UTF-8, the bytes of Linux torvane-png, rather than
// names of question marks; where it holds them all, the same bytes in
// that code page.
TEST(TorvanePngExe, WritesUtf8WhereTheCodePageCannotHoldTheNames) {
  for (const char* name : {"写真.KRU", "MISSING.KRU", "Ölbild.KRU"}) {
    SCOPED_TRACE(name);
    TempDir on_linux, on_windows;
    const BinaryRun linux_run = run_png(on_linux.path(), {name});
    ASSERT_NE(linux_run.errors, "");
    const BinaryRun run =
        run_under_wine(TORVANE_WINDOWS_TORVANE_PNG, on_windows, {name}, "C.UTF-8");
    EXPECT_EQ(run.status, linux_run.status);
    if (std::string(name).starts_with("Ö")) {
      // Code page 437 holds Ö, as 0x99.
      std::string in_437 = linux_run.errors;
      for (size_t at; (at = in_437.find("Ö")) != std::string::npos;) in_437.replace(at, 2, "\x99");
      EXPECT_EQ(run.errors, in_437);
    } else {
      EXPECT_EQ(run.errors, linux_run.errors);
    }
  }
}

}  // namespace

}  // namespace torvane
