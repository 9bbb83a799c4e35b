// torvane-png: the pages it draws are decoded again with libpng and compared
// pixel by pixel with the .DAT bits and the KORU planes; bad inputs get
// their message and status 1.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

#include "png_test_support.h"
#include "support/file_fakes.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/reference_converter.h"
#include "support/temp_dir.h"
#include "torvane-png/png_run.h"

namespace torvane {

namespace {

// Runs the built torvane-png in `directory`; standard error is captured.
BinaryRun run_png_binary(const std::string& directory, const std::vector<std::string>& arguments) {
  return run_binary(directory, arguments, {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
}

TEST(PngNames, ThePageNumberHasTheDigitsOfThePageCount) {
  struct Case {
    const char* input;
    int page, pages;
    const char* expected;
  };
  const Case cases[] = {
      {"PIC.DAT", 1, 1, "PIC.DAT-1.png"},     {"PIC.DAT", 1, 12, "PIC.DAT-01.png"},
      {"PIC.DAT", 12, 12, "PIC.DAT-12.png"},  {"PIC.KRU", 7, 100, "PIC.KRU-007.png"},
      {"a/b.c/PIC", 9, 9, "a/b.c/PIC-9.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(page_png_name(c.input, c.page, c.pages), c.expected) << c.input << " " << c.page;
}

TEST(PngPages, KoruPagesShowTheirPlanesInThePalette) {
  struct Case {
    bool four;
    int row_bytes, rows, pages;
    size_t cut;  // bytes cut off the end: those pixels read as plane bits of 0
  };
  const Case cases[] = {{false, 3, 7, 2, 0}, {true, 2, 5, 3, 0}, {true, 17, 4, 12, 100}};
  for (const Case& c : cases) {
    Bytes picture = sample_picture(c.four, c.row_bytes, c.rows, c.pages);
    picture.resize(picture.size() - c.cut);
    TempDir dir;
    write_file(dir.file("PIC.KRU"), picture);
    BinaryRun run = run_png_binary(dir.path(), {"PIC.KRU"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");

    const int planes = c.four ? 4 : 3;
    const int table_end = picture[38] | picture[39] << 8;
    const int stride = picture[24] | picture[25] << 8;
    for (int page = 1; page <= c.pages; ++page) {
      const std::string name = page_png_name("PIC.KRU", page, c.pages);
      const DecodedPng png = decode_png(dir.file(name));
      EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE) << name;
      EXPECT_EQ(png.bit_depth, 4) << name;  // the pages use more than 4 colours
      ASSERT_EQ(png.width, static_cast<uint32_t>(c.row_bytes * 8)) << name;
      ASSERT_EQ(png.height, static_cast<uint32_t>(c.rows)) << name;
      const size_t page_start = static_cast<size_t>((page - 1) * stride + table_end + 4);
      for (int y = 0; y < c.rows; ++y) {
        for (int x = 0; x < c.row_bytes * 8; ++x) {
          int index = 0;
          for (int plane = 0; plane < planes; ++plane) {
            const size_t at =
                page_start + static_cast<size_t>((y * planes + plane) * c.row_bytes + x / 8);
            const int byte = at < picture.size() ? picture[at] : 0;
            index |= (byte >> (7 - x % 8) & 1) << plane;
          }
          const Rgb expected = c.four ? kSixteenColours[index] : kEightColours[index];
          ASSERT_EQ(png.pixels[static_cast<size_t>(y) * png.width + x], expected)
              << name << " x " << x << " y " << y;
        }
      }
    }
  }
}

// A page is written at the palette depth that its colours need, whatever
// the planes could hold, and a thumbnail of few colours as a palette too.
TEST(PngPages, APaletteHasTheDepthItsColoursNeed) {
  struct Case {
    bool four;
    std::vector<int> indices;  // the colour indices used, in turn across the page
    int depth;
  };
  const Case cases[] = {
      {false, {0}, 1},
      {true, {15}, 1},
      {false, {7, 0}, 1},
      {true, {3, 12, 9}, 2},
      {true, {1, 2, 4, 8}, 2},
      {false, {0, 1, 2, 3, 4}, 4},
      {true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.indices.size());
    constexpr int kRowBytes = 4, kRows = 6;
    const int planes = c.four ? 4 : 3;
    Bytes picture = koru_header({.kind = c.four ? 0x25 : 0x20,
                                 .row_bytes = kRowBytes,
                                 .rows = kRows,
                                 .pages = 1,
                                 .table_end = 48});
    picture.resize(52 + static_cast<size_t>(kRows * planes * kRowBytes));
    std::vector<Rgb> expected;
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kRowBytes * 8; ++x) {
        const int index = c.indices[static_cast<size_t>(x + y * 3) % c.indices.size()];
        for (int plane = 0; plane < planes; ++plane) {
          if ((index >> plane & 1) != 0)
            picture[52 + static_cast<size_t>((y * planes + plane) * kRowBytes + x / 8)] |=
                static_cast<uint8_t>(0x80 >> (x % 8));
        }
        expected.push_back(c.four ? kSixteenColours[index] : kEightColours[index]);
      }
    }
    TempDir dir;
    write_file(dir.file("FEW.KRU"), picture);
    BinaryRun run = run_png_binary(dir.path(), {"-o", "few.png", "FEW.KRU"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const DecodedPng png = decode_png(dir.file("few.png"));
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bit_depth, c.depth);
    EXPECT_EQ(png.pixels, expected);

    // Halved, each pixel is the mean of four.
    run = run_png_binary(dir.path(), {"--size", "16", "-o", "small.png", "FEW.KRU"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const DecodedPng small = decode_png(dir.file("small.png"));
    ASSERT_EQ(small.width, 16u);
    ASSERT_EQ(small.height, 3u);
    std::vector<Rgb> means;
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        int sums[3] = {};
        for (uint32_t k = 0; k < 4; ++k) {
          const Rgb& pixel = expected[(y * 2 + k / 2) * 32 + x * 2 + k % 2];
          sums[0] += pixel.red;
          sums[1] += pixel.green;
          sums[2] += pixel.blue;
        }
        means.push_back({static_cast<uint8_t>((sums[0] + 2) / 4),
                         static_cast<uint8_t>((sums[1] + 2) / 4),
                         static_cast<uint8_t>((sums[2] + 2) / 4)});
      }
    }
    EXPECT_EQ(small.pixels, means);
    std::vector<Rgb> colours;
    for (const Rgb& mean : means) {
      if (std::find(colours.begin(), colours.end(), mean) == colours.end()) colours.push_back(mean);
    }
    EXPECT_EQ(small.colour_type,
              colours.size() <= 16 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB);
  }
}

// The thumbnail of a page whose rows run far past the end of its file:
// the rows past the end are black, averaged in as any others. The
// reference averages every source pixel's colour into the output pixels it
// overlaps, in units where a source pixel is w x h and an output pixel
// W x H (the sizes in and out).
TEST(PngPages, AThumbnailAveragesTheRowsPastTheEndOfTheFileAsBlack) {
  constexpr int kRowBytes = 16, kRows = 32767, kRowsHeld = 300;
  Bytes picture = koru_header(
      {.kind = 0x25, .row_bytes = kRowBytes, .rows = kRows, .pages = 1, .table_end = 48});
  picture.resize(52 + static_cast<size_t>(kRowsHeld * 4 * kRowBytes) + 37);  // a row and a bit
  for (size_t at = 48; at < picture.size(); ++at) picture[at] = static_cast<uint8_t>(at * 37 + 5);
  TempDir dir;
  write_file(dir.file("TALL.KRU"), picture);
  BinaryRun run = run_png_binary(dir.path(), {"--size", "2048", "-o", "t.png", "TALL.KRU"});
  ASSERT_EQ(run.status, 0) << run.errors;
  const DecodedPng png = decode_png(dir.file("t.png"));

  const uint64_t W = kRowBytes * 8, H = kRows, w = 8, h = 2048;  // 128 x 32767 to 8 x 2048
  ASSERT_EQ(png.width, w);
  ASSERT_EQ(png.height, h);
  std::vector<uint64_t> sums(w * h * 3);
  // Where a source pixel of `size` units starting at `start` falls: the
  // output pixel of `out_size` units it starts in, and its units there.
  auto split = [](uint64_t start, uint64_t size, uint64_t out_size) {
    const uint64_t first = start / out_size;
    return std::pair{first, std::min(start + size, (first + 1) * out_size) - start};
  };
  for (uint64_t y = 0; y < H; ++y) {
    const auto [row, row_part] = split(y * h, h, H);
    for (uint64_t x = 0; x < W; ++x) {
      const auto [column, column_part] = split(x * w, w, W);
      int index = 0;
      for (int plane = 0; plane < 4; ++plane) {
        const size_t at = 52 + static_cast<size_t>((y * 4 + plane) * kRowBytes + x / 8);
        const int byte = at < picture.size() ? picture[at] : 0;
        index |= (byte >> (7 - x % 8) & 1) << plane;
      }
      if (index == 0) continue;  // black adds nothing
      const Rgb colour = kSixteenColours[index];
      const uint64_t parts[2][2] = {{row_part, h - row_part}, {column_part, w - column_part}};
      for (uint64_t dy = 0; dy < 2; ++dy) {
        for (uint64_t dx = 0; dx < 2; ++dx) {
          const uint64_t weight = parts[0][dy] * parts[1][dx];
          if (weight == 0) continue;
          uint64_t* sum = &sums[((row + dy) * w + column + dx) * 3];
          sum[0] += colour.red * weight;
          sum[1] += colour.green * weight;
          sum[2] += colour.blue * weight;
        }
      }
    }
  }
  const uint64_t area = W * H;
  for (uint64_t i = 0; i < w * h; ++i) {
    auto mean = [&](int c) { return static_cast<uint8_t>((sums[i * 3 + c] + area / 2) / area); };
    ASSERT_EQ(png.pixels[i], (Rgb{mean(0), mean(1), mean(2)})) << "pixel " << i;
  }
  // Not all black: the rows the file holds show.
  EXPECT_NE(png.pixels[0], kBlack);
}

// A .DAT of `pages` pages of `rows` rows of `row_bytes` bytes, counting up,
// with a table of two entries (4 bytes, as header bytes 3 and 4 say).
Bytes make_dat(int row_bytes, int rows, int pages) {
  Bytes dat = {static_cast<uint8_t>(row_bytes),
               static_cast<uint8_t>(rows & 0xFF),
               static_cast<uint8_t>(pages),
               4,
               0,
               0,
               0,
               0,
               0x05,
               0x10,
               0xFF,
               0xFF};
  for (int i = 0; i < row_bytes * rows * pages; ++i)
    dat.push_back(static_cast<uint8_t>(i * 29 + 3));
  return dat;
}

// Where a .DAT's pages begin: after its first FF FF entry.
size_t dat_pages_start(const Bytes& dat) {
  size_t at = 8;
  while (!(dat[at] == 0xFF && dat[at + 1] == 0xFF)) at += 2;
  return at + 2;
}

void expect_dat_pixels(const TempDir& dir, const Bytes& dat, int row_bytes, int rows, int pages) {
  const size_t pages_start = dat_pages_start(dat);
  for (int page = 1; page <= pages; ++page) {
    const std::string name = page_png_name("PIC.DAT", page, pages);
    const DecodedPng png = decode_png(dir.file(name));
    EXPECT_EQ(png.bit_depth, 1) << name;
    EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_GRAY) << name;
    ASSERT_EQ(png.width, static_cast<uint32_t>(row_bytes * 8)) << name;
    ASSERT_EQ(png.height, static_cast<uint32_t>(rows)) << name;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < row_bytes * 8; ++x) {
        const uint8_t byte =
            dat[pages_start + static_cast<size_t>(((page - 1) * rows + y) * row_bytes + x / 8)];
        const bool set = (byte >> (7 - x % 8) & 1) != 0;
        ASSERT_EQ(png.pixels[static_cast<size_t>(y) * png.width + x], set ? kBlack : kWhite)
            << name << " x " << x << " y " << y;
      }
    }
  }
}

TEST(PngPages, DatPagesAreBlackWhereTheirBitsAreSet) {
  // Rows above 255 are known from the file's size; the header holds 300 % 256.
  struct Case {
    int row_bytes, rows, pages;
  };
  for (const Case& c : {Case{2, 3, 1}, Case{5, 300, 2}, Case{1, 256, 1}, Case{40, 200, 10}}) {
    TempDir dir;
    const Bytes dat = make_dat(c.row_bytes, c.rows, c.pages);
    write_file(dir.file("PIC.DAT"), dat);
    BinaryRun run = run_png_binary(dir.path(), {"PIC.DAT"});
    ASSERT_EQ(run.status, 0) << run.errors;
    expect_dat_pixels(dir, dat, c.row_bytes, c.rows, c.pages);
    EXPECT_EQ(dir.entries().size(), 1u + c.pages);
  }
}

TEST(PngPages, TorvanesOwnOutputIsDrawnAsItsReferenceSays) {
  const Bytes picture = sample_picture(true, 4, 9, 3);
  const Bytes dat = *reference_dat(picture);
  TempDir dir;
  write_file(dir.file("PIC.DAT"), dat);
  BinaryRun run = run_png_binary(dir.path(), {"PIC.DAT"});
  ASSERT_EQ(run.status, 0) << run.errors;
  expect_dat_pixels(dir, dat, 4, 9, 3);
}

TEST(PngErrors, BadInputsAreNamedAndTheRestStillDrawn) {
  Bytes truncated = make_dat(4, 10, 2);
  truncated.resize(truncated.size() - 3);
  Bytes koru_header_cut = sample_picture(false);
  koru_header_cut.resize(30);
  TempDir dir;
  write_file(dir.file("TEXT.TXT"), bytes_of("just some words, not a picture\n"));
  write_file(dir.file("CUT.DAT"), truncated);
  write_file(dir.file("HEAD.KRU"), koru_header_cut);
  write_file(dir.file("NOPAGES.KRU"), koru_header({.rows = 2, .pages = 0}));
  write_file(dir.file("GOOD.DAT"), make_dat(1, 2, 1));
  BinaryRun run = run_png_binary(
      dir.path(), {"TEXT.TXT", "CUT.DAT", "MISSING.DAT", "HEAD.KRU", "NOPAGES.KRU", "GOOD.DAT"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors,
            "torvane-png: TEXT.TXT: not a KORU or .DAT picture\n"
            "torvane-png: CUT.DAT: .DAT cut short or damaged: its 77 bytes of pages make no "
            "shape its header allows (2 pages, 10 rows, 4 bytes a row, each plus any multiple "
            "of 256)\n"
            "torvane-png: MISSING.DAT: cannot open: No such file or directory\n"
            "torvane-png: HEAD.KRU: KORU header cut short: under 48 bytes\n"
            "torvane-png: NOPAGES.KRU: no pages to draw\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"CUT.DAT", "GOOD.DAT", "GOOD.DAT-1.png",
                                                     "HEAD.KRU", "NOPAGES.KRU", "TEXT.TXT"}));
}

TEST(PngErrors, NoInputIsAUsageError) {
  TempDir dir;
  BinaryRun run = run_png_binary(dir.path(), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors,
            "torvane-png: no FILE given\nTry 'torvane-png --help' for more information.\n");
}

// A failed write leaves no temporary file and keeps an existing PNG as it
// was; a failed read is reported as such and leaves no temporary file.
TEST(PngErrors, AFailedWriteOrReadLeavesNothingBehind) {
  {
    FakeFileSystem files;
    files.files["PIC.KRU"] = sample_picture(true, 40, 200, 2);
    files.files["PIC.KRU-2.png"] = bytes_of("old page 2");
    files.failing_write = 2;  // page 1 goes out in one write, page 2 fails
    RecordingSink output, errors;
    EXPECT_EQ(run_torvane_png({"PIC.KRU"}, files, output, errors), kPngExitFailure);
    EXPECT_EQ(errors.all(),
              "torvane-png: PIC.KRU: cannot write PIC.KRU-2.png: No space left on device\n");
    EXPECT_EQ(files.files["PIC.KRU-2.png"], bytes_of("old page 2"));
    EXPECT_EQ(files.targets_committed, 1);
    EXPECT_EQ(files.live_temporaries(), 0);
  }
  {
    FakeFileSystem files;
    files.files["PIC.KRU"] = sample_picture(true, 40, 200, 10);  // more than one read buffer
    files.failing_read = 2;
    RecordingSink output, errors;
    EXPECT_EQ(run_torvane_png({"PIC.KRU"}, files, output, errors), kPngExitFailure);
    EXPECT_EQ(errors.all(), "torvane-png: PIC.KRU: cannot read: Input/output error\n");
    EXPECT_LT(files.targets_committed, 10);
    EXPECT_EQ(files.live_temporaries(), 0);
  }
  {
    // The cause comes through the file seam into the message.
    FakeFileSystem files;
    files.files["PIC.KRU"] = sample_picture(false, 2, 3, 12);
    files.read_only.insert("PIC.KRU-01.png");
    RecordingSink output, errors;
    EXPECT_EQ(run_torvane_png({"PIC.KRU"}, files, output, errors), kPngExitFailure);
    EXPECT_EQ(errors.all(),
              "torvane-png: PIC.KRU: cannot create PIC.KRU-01.png: Permission denied\n");
    EXPECT_EQ(files.targets_started, 0);
  }
}

}  // namespace

}  // namespace torvane
