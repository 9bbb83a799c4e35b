// torvane-thumbnails.dll under wine, driven by thumbnail_host.exe as
// Explorer drives it (DllGetClassObject, IInitializeWithStream over
// SHCreateMemStream, GetThumbnail): the pixels of this build's Linux
// torvane-png --size, decoded with libpng; hostile files refused or drawn
// quickly, never a crash of the host; and its registry keys from regsvr32.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "linux_dat.h"
#include "png_test_support.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "wine.h"

namespace torvane {

namespace {

const std::string kDll = TORVANE_WINDOWS_THUMBNAILS;
constexpr char kClassId[] = "{F7C14B58-FA70-4851-B6EB-5E82FE551FBA}";
constexpr char kHandlerKey[] = "HKCR\\.kru\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}";

// What thumbnail_host.exe said of one GetThumbnail.
struct HostRun {
  int status = -1;  // 0 a thumbnail, 1 a failing HRESULT, 2 the host gave up
  int width = 0, height = 0;
  std::string alpha;  // "rgb", "argb", or the failing HRESULT
  double milliseconds = 0;
  std::string errors;
};

HostRun ask_for_thumbnail(const TempDir& directory, const std::string& picture, int size) {
  const BinaryRun run = run_under_wine(TORVANE_WINDOWS_THUMBNAIL_HOST, directory,
                                       {kDll, picture, std::to_string(size), "thumbnail.png"});
  HostRun host;
  host.status = run.status;
  host.errors = run.errors;
  std::istringstream words(run.output);
  if (run.status == 0) {
    words >> host.width >> host.height >> host.alpha >> host.milliseconds;
  } else if (run.status == 1) {
    std::string failed;
    words >> failed >> host.alpha >> host.milliseconds;
  }
  return host;
}

struct PictureCase {
  const char* what;
  std::string name;
  Bytes picture;
};

}  // namespace

TEST(ThumbnailsDll, GivesThePixelsOfTorvanePngSize) {
  const Bytes bars3 = read_file(kSamples + "/BARS3.KRU");
  const Bytes bars4 = read_file(kSamples + "/BARS4.KRU");
  Bytes cut = sample_picture(true, 9, 11, 3);
  cut.resize(cut.size() - 100);
  const std::vector<PictureCase> cases = {
      {"BARS3.KRU, 8 colours", "BARS3.KRU", bars3},
      {"BARS4.KRU, 16 colours", "BARS4.KRU", bars4},
      {"BARS4.DAT, its shape the only fit", "BARS4.DAT", linux_dat(bars4)},
      // Smaller than the thumbnail: drawn at its own size, never enlarged.
      {"four planes, 17 x 13, 3 pages", "ODD.KRU", sample_picture(true, 17, 13, 3)},
      {"the .DAT of 17 x 13", "ODD.DAT", linux_dat(sample_picture(true, 17, 13, 3))},
      // Taller than wide: the height is the longer side.
      {"four planes, 80 x 400", "TALL.KRU", sample_picture(true, 80, 400, 1)},
      {"cut inside its first page", "CUT.KRU", cut},
      // Most of the page lies past the end of the file: the rows past it black.
      {"2052 bytes of a page of 8192 x 8192", "HUGE.KRU", tiny_file_of_a_huge_page()},
  };
  for (const int size : {96, 256}) {
    for (const PictureCase& picture : cases) {
      SCOPED_TRACE(std::string(picture.what) + ", size " + std::to_string(size));
      TempDir directory;
      write_file(directory.file(picture.name), picture.picture);
      const HostRun host = ask_for_thumbnail(directory, picture.name, size);
      ASSERT_EQ(host.status, 0) << host.errors;
      EXPECT_EQ(host.alpha, "rgb");
      EXPECT_LE(std::max(host.width, host.height), size);
      const BinaryRun png =
          run_png(directory.path(), {"--page", "1", "--size", std::to_string(size), "--output",
                                     "torvane-png.png", picture.name});
      ASSERT_EQ(png.status, 0) << png.errors;
      const DecodedPng expected = decode_png(directory.file("torvane-png.png"));
      const DecodedPng drawn = decode_png(directory.file("thumbnail.png"));
      EXPECT_EQ(drawn.width, uint32_t(host.width));
      EXPECT_EQ(drawn.height, uint32_t(host.height));
      ASSERT_EQ(drawn.width, expected.width);
      ASSERT_EQ(drawn.height, expected.height);
      EXPECT_TRUE(drawn.pixels == expected.pixels);
    }
  }
}

TEST(ThumbnailsDll, RefusesOrDrawsHostileFilesWithinASecondWithoutHarmToTheHost) {
  Bytes header_cut = bomb_header();
  header_cut.resize(30);
  Bytes junk(4096);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 151 + 7);
  struct HostileCase {
    const char* what;
    Bytes picture;
    bool may_draw;  // a thumbnail is as good an answer as a refusal
  };
  const std::vector<HostileCase> cases = {
      {"a bomb: one page of 262136 x 32767 pixels in 48 bytes", bomb_header(), true},
      {"52 bytes that declare 35 TB of pages", thirty_five_terabyte_picture(), true},
      {"an empty file", {}, false},
      {"the KORU magic, cut inside its header", header_cut, false},
      {"4096 bytes of junk", junk, false},
      {"text", bytes_of("not a picture at all\r\n"), false},
      // 257 pages of one row of one byte: its header's low bytes fit three
      // shapes, and a stream has no KORU picture beside it to settle them.
      {"a .DAT whose shape is not settled", linux_dat(sample_picture(false, 1, 1, 257)), false},
  };
  for (const HostileCase& hostile : cases) {
    SCOPED_TRACE(hostile.what);
    TempDir directory;
    write_file(directory.file("PIC.KRU"), hostile.picture);
    const HostRun host = ask_for_thumbnail(directory, "PIC.KRU", 256);
    if (hostile.may_draw) {
      EXPECT_TRUE(host.status == 0 || host.status == 1) << host.status << " " << host.errors;
    } else {
      EXPECT_EQ(host.status, 1) << host.errors;
    }
    if (host.status == 0) {
      EXPECT_LE(std::max(host.width, host.height), 256);
    }
    EXPECT_LT(host.milliseconds, 1000.0);
  }
}

namespace {

BinaryRun under_wine(const std::vector<std::string>& words) {
  BinaryOptions options;
  options.binary = TORVANE_WINE;
  options.capture_errors = true;
  TempDir directory;
  return run_binary(directory.path(), words, options);
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

}  // namespace

TEST(ThumbnailsDll, Regsvr32RegistersTheHandlerAndTakesItAwayAgain) {
  std::string dll_in_wine = std::string("Z:") + kDll;
  std::replace(dll_in_wine.begin(), dll_in_wine.end(), '/', '\\');
  const std::string class_key = std::string("HKCR\\CLSID\\") + kClassId;
  ASSERT_EQ(under_wine({"regsvr32", "/s", dll_in_wine}).status, 0);

  const BinaryRun handler = under_wine({"reg", "query", kHandlerKey, "/ve"});
  EXPECT_EQ(handler.status, 0);
  EXPECT_NE(upper(handler.output).find(kClassId), std::string::npos) << handler.output;
  const BinaryRun server = under_wine({"reg", "query", class_key + "\\InprocServer32"});
  EXPECT_EQ(server.status, 0);
  EXPECT_NE(upper(server.output).find(upper(dll_in_wine)), std::string::npos) << server.output;
  EXPECT_NE(server.output.find("ThreadingModel"), std::string::npos) << server.output;
  EXPECT_NE(server.output.find("Apartment"), std::string::npos) << server.output;

  ASSERT_EQ(under_wine({"regsvr32", "/u", "/s", dll_in_wine}).status, 0);
  EXPECT_NE(under_wine({"reg", "query", kHandlerKey}).status, 0);
  EXPECT_NE(under_wine({"reg", "query", class_key}).status, 0);
}

}  // namespace torvane
