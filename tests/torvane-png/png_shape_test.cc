// torvane-png on .DAT files that torvane itself wrote: the shape each is
// drawn in, with and without the KORU picture beside it, the table's end
// where an ordinary entry is FF FF, KORU pages read from where torvane
// reads them, and pictures whose declared pages lie past the end.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "draw/dat_shape.h"
#include "png_test_support.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "torvane-png/png_run.h"

namespace torvane {

namespace {

struct Shape {
  int pages, rows, row_bytes;
};

// A three-plane KORU picture of `shape`, with a one-record table and plane
// bytes that differ everywhere. Pages too large for the 16-bit stride
// overlap, which torvane converts all the same.
Bytes koru_picture(const Shape& shape) {
  const int64_t page = int64_t{3} * shape.rows * shape.row_bytes;
  const int stride = static_cast<int>(std::min<int64_t>(page + 4, 32767));
  Bytes picture = koru_header({.kind = 0x20,
                               .row_bytes = shape.row_bytes,
                               .rows = shape.rows,
                               .pages = shape.pages,
                               .page_stride = stride,
                               .table_start = 48,
                               .table_end = 56});
  picture.insert(picture.end(), {7, 0, 10, 0, 0xFF, 0xFF, 0, 0});  // (7, 10) and the end
  const int64_t end = 56 + int64_t{stride} * (shape.pages - 1) + 4 + page;
  for (int64_t at = static_cast<int64_t>(picture.size()); at < end; ++at)
    picture.push_back(static_cast<uint8_t>(at * 131 + at / 7));
  return picture;
}

// The pixels of a 1-bit PNG page against the .DAT's bytes.
void expect_page_is_dat_bytes(const std::string& png_path, const Bytes& dat, size_t pages_start,
                              const Shape& shape, int page) {
  const DecodedPng png = decode_png(png_path);
  EXPECT_EQ(png.bit_depth, 1) << png_path;
  ASSERT_EQ(png.width, static_cast<uint32_t>(shape.row_bytes * 8)) << png_path;
  ASSERT_EQ(png.height, static_cast<uint32_t>(shape.rows)) << png_path;
  const size_t page_bytes = static_cast<size_t>(shape.rows) * shape.row_bytes;
  for (size_t i = 0; i < page_bytes * 8; ++i) {
    const uint8_t byte = dat[pages_start + (page - 1) * page_bytes + i / 8];
    const bool ink = (byte >> (7 - i % 8) & 1) != 0;
    ASSERT_EQ(png.pixels[i], ink ? kBlack : kWhite) << png_path << " pixel " << i;
  }
}

// Every picture is converted by torvane; torvane-png then draws its .DAT
// into a directory of its own, once with the KORU file beside it and once
// without. A shape is drawn as PAGES PNGs of ROW_BYTES x 8 by ROWS pixels.
TEST(PngShapes, EachDatIsDrawnInTheShapeTheRulesPickOrRefusedWithTheFits) {
  struct Case {
    Shape made;
    std::optional<Shape> alone;  // nothing: refused, naming these fits
    const char* alone_refusal;
  };
  const Case cases[] = {
      {{1000, 200, 40}, Shape{1000, 200, 40}, ""},  // the only fit
      {{256, 200, 40}, Shape{256, 200, 40}, ""},    // pages' low byte 0
      {{1, 200, 256}, Shape{1, 200, 256}, ""},      // row_bytes' low byte 0
      {{257, 200, 40}, Shape{257, 200, 40}, ""},    // 1x200x10280 is no page of a KORU file
      {{264, 200, 40}, Shape{264, 200, 40}, ""},    // nor are 8x200x1320 and 8x6600x40
      {{255, 300, 80}, Shape{255, 300, 80}, ""},    // the only fit, if no KORU page holds it
      {{400, 144, 40}, Shape{400, 144, 40}, ""},    // 144x400x40 is no page of a KORU file
      // Several plausible fits of rows up to 40 bytes: the KORU file decides.
      // Every fit is named, those the rules set aside last: the picture
      // may well be one of them.
      {{3, 5, 257}, std::nullopt, "3x1285x1, 771x5x1, 3x5x257"},
      {{257, 1, 1}, std::nullopt, "1x257x1, 257x1x1, 1x1x257"},
      {{1, 257, 1}, std::nullopt, "1x257x1, 257x1x1, 1x1x257"},
  };
  for (const Case& c : cases) {
    const std::string made = std::to_string(c.made.pages) + "x" + std::to_string(c.made.rows) +
                             "x" + std::to_string(c.made.row_bytes);
    SCOPED_TRACE(made);
    TempDir dir;
    write_file(dir.file("PIC.KRU"), koru_picture(c.made));
    ASSERT_EQ(run_binary(dir.path(), {"PIC"}).status, 0);
    const Bytes dat = read_file(dir.file("PIC.DAT"));
    const size_t pages_start = 8 + 4;  // the header and two table entries

    for (bool beside : {true, false}) {
      SCOPED_TRACE(beside ? "with PIC.KRU beside" : "alone");
      if (!beside) {
        ASSERT_EQ(rename(dir.file("PIC.KRU").c_str(), dir.file("away").c_str()), 0);
      }
      const std::string out = beside ? "beside" : "alone";
      ASSERT_EQ(mkdir(dir.file(out).c_str(), 0755), 0);
      BinaryRun run = run_binary(dir.path(), {"--output-dir", out, "PIC.DAT"},
                                 {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
      const std::optional<Shape> expected = beside ? c.made : c.alone;
      if (!expected) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, std::string("torvane-png: PIC.DAT: several shapes fit (pages x rows "
                                          "x row bytes): ") +
                                  c.alone_refusal +
                                  "; choose one with --pages, --rows or --row-bytes\n");
        EXPECT_TRUE(TempDir::entries_of(dir.file(out)).empty());
        continue;
      }
      ASSERT_EQ(run.status, 0) << run.errors;
      const std::vector<std::string> pngs = TempDir::entries_of(dir.file(out));
      ASSERT_EQ(pngs.size(), static_cast<size_t>(expected->pages));
      for (int page : {1, expected->pages}) {
        const std::string name = page_png_name("PIC.DAT", page, expected->pages);
        expect_page_is_dat_bytes(dir.file(out + "/" + name), dat, pages_start, *expected, page);
      }
    }
  }
}

TEST(PngShapes, OptionsChooseAmongTheFitsAndMustAgreeWithThem) {
  TempDir dir;
  write_file(dir.file("PIC.KRU"), koru_picture({257, 1, 1}));
  ASSERT_EQ(run_binary(dir.path(), {"PIC"}).status, 0);
  ASSERT_EQ(unlink(dir.file("PIC.KRU").c_str()), 0);
  struct Case {
    std::vector<std::string> options;
    int status;
    size_t pngs;
    std::string errors;
  };
  const Case cases[] = {
      {{"--pages", "257"}, 0, 257, ""},
      {{"--rows=257"}, 0, 1, ""},
      {{"--row-bytes", "257"}, 0, 1, ""},
      {{"--pages", "1", "--rows", "1"}, 0, 1, ""},
      // Where several still fit, the rules go on among them: rows of at
      // most 40 bytes leave 1x257x1 of the two one-page shapes...
      {{"--pages", "1"}, 0, 1, ""},
      // ...but not of these two.
      {{"--row-bytes", "1"},
       1,
       0,
       "torvane-png: PIC.DAT: several shapes fit (pages x rows x row bytes): 1x257x1, 257x1x1; "
       "choose one with --pages, --rows or --row-bytes\n"},
      {{"--pages", "2"},
       1,
       0,
       "torvane-png: PIC.DAT: no shape fits --pages 2; the shapes that fit are (pages x rows x "
       "row bytes): 1x1x257, 1x257x1, 257x1x1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    TempDir out;
    std::vector<std::string> arguments = {"--output-dir", out.path()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("PIC.DAT");
    BinaryRun run =
        run_binary(dir.path(), arguments, {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(out.entries().size(), c.pngs);
  }
}

// A record with key 255 and value 510 becomes the entry FF FF, the same
// bytes as the terminator. Header bytes 3 and 4 say where the table ends;
// where they do not agree, the first FF FF that gives a shape does.
TEST(PngShapes, AnEntryOfFfFfIsNotTakenForTheTablesEnd) {
  const Shape shape{2, 3, 4};
  for (int table_end : {56, 48}) {  // n = 4 as torvane writes it, then n = 0
    SCOPED_TRACE(table_end);
    Bytes picture = koru_header({.kind = 0x20,
                                 .row_bytes = shape.row_bytes,
                                 .rows = shape.rows,
                                 .pages = shape.pages,
                                 .page_stride = 40,
                                 .table_start = 48,
                                 .table_end = table_end});
    picture.insert(picture.end(), {0xFF, 0x00, 0xFE, 0x01, 0xFF, 0xFF, 0, 0});  // (255, 510), end
    while (picture.size() < 200) picture.push_back(static_cast<uint8_t>(picture.size() * 29));
    TempDir dir;
    write_file(dir.file("PIC.KRU"), picture);
    ASSERT_EQ(run_binary(dir.path(), {"PIC"}).status, 0);
    ASSERT_EQ(unlink(dir.file("PIC.KRU").c_str()), 0);
    const Bytes dat = read_file(dir.file("PIC.DAT"));
    ASSERT_EQ(Bytes(dat.begin() + 8, dat.begin() + 12), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    BinaryRun run =
        run_binary(dir.path(), {"PIC.DAT"}, {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
    ASSERT_EQ(run.status, 0) << run.errors;
    for (int page = 1; page <= shape.pages; ++page)
      expect_page_is_dat_bytes(dir.file(page_png_name("PIC.DAT", page, shape.pages)), dat, 12,
                               shape, page);
  }
}

// Page 1 at a negative offset is read on from where the table walk stopped,
// and page 2 from where page 1 stopped: the KORU page, put through the
// masks, is exactly what torvane made of it.
TEST(PngKoruPages, NegativeOffsetsAreReadFromWhereTorvaneReads) {
  for (bool four : {false, true}) {
    SCOPED_TRACE(four ? "four planes" : "three planes");
    const int planes = four ? 4 : 3, row_bytes = 2, rows = 7, pages = 3;
    // Page p at (p - 1) * -30 + (-50) + 4: all three negative.
    Bytes picture = koru_header({.kind = four ? 0x25 : 0x20,
                                 .row_bytes = row_bytes,
                                 .rows = rows,
                                 .pages = pages,
                                 .page_stride = -30,
                                 .table_start = 48,
                                 .table_end = -50});
    picture.insert(picture.end(), {1, 0, 2, 0, 3, 0, 4, 0, 0xFF, 0xFF, 0, 0});
    while (picture.size() < 48 + 12 + static_cast<size_t>(pages * rows * planes * row_bytes) - 5)
      picture.push_back(static_cast<uint8_t>(picture.size() * 73 + 5));
    TempDir dir;
    write_file(dir.file("PIC.KRU"), picture);
    ASSERT_EQ(run_binary(dir.path(), {"PIC"}).status, 0);
    const Bytes dat = read_file(dir.file("PIC.DAT"));
    BinaryRun run =
        run_binary(dir.path(), {"PIC.KRU"}, {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
    ASSERT_EQ(run.status, 0) << run.errors;

    const int checker[2] = {0xAA, 0x55}, diagonal[3] = {0x49, 0x24, 0x92};
    for (int page = 1; page <= pages; ++page) {
      const DecodedPng png = decode_png(dir.file(page_png_name("PIC.KRU", page, pages)));
      ASSERT_EQ(png.width, static_cast<uint32_t>(row_bytes * 8));
      ASSERT_EQ(png.height, static_cast<uint32_t>(rows));
      const Rgb* palette = four ? kSixteenColours : kEightColours;
      for (int y = 0; y < rows; ++y) {
        const int row = y + 1;
        const int masks[4] = {
            four ? diagonal[row % 3] : checker[row % 2], four ? diagonal[(row + 1) % 3] : 0xFF,
            four ? checker[row % 2] : diagonal[row % 3], four ? checker[(row + 1) % 2] : 0};
        for (int x = 0; x < row_bytes * 8; ++x) {
          // Back from the colour to its index, and so to the plane bits.
          const Rgb colour = png.pixels[static_cast<size_t>(y) * png.width + x];
          const int index =
              static_cast<int>(std::find(palette, palette + (1 << planes), colour) - palette);
          ASSERT_LT(index, 1 << planes);
          bool ink = false;
          for (int k = 0; k < planes; ++k)
            ink |= (index >> k & 1) != 0 && (masks[k] >> (7 - x % 8) & 1) != 0;
          const uint8_t byte =
              dat[14 + ((static_cast<size_t>(page) - 1) * rows + y) * row_bytes + x / 8];
          ASSERT_EQ(ink, (byte >> (7 - x % 8) & 1) != 0)
              << "page " << page << " x " << x << " y " << y;
        }
      }
    }
  }
}

TEST(PngKoruPages, PagesPastTheEndOfTheFileAreNotDrawnButNamed) {
  struct Case {
    const char* what;
    KoruFields fields;
    size_t length;  // the file's bytes: header, table, then some pages
    size_t pngs;
    std::string errors;
  };
  const Case cases[] = {
      // 52 bytes that declare 32767 pages of 32767 rows of 32767 bytes.
      {"impossible sizes",
       {.row_bytes = 32767,
        .rows = 32767,
        .pages = 32767,
        .page_stride = 32767,
        .table_start = 48,
        .table_end = 52},
       52,
       0,
       "torvane-png: PIC.KRU: pages 1 to 32767 lie past the end of the file\n"},
      // Pages 1 and 2 are there, 3 to 5 are not.
      {"cut after page 2",
       {.row_bytes = 1,
        .rows = 2,
        .pages = 5,
        .page_stride = 10,
        .table_start = 48,
        .table_end = 52},
       52 + 4 + 10 + 6,
       2,
       "torvane-png: PIC.KRU: pages 3 to 5 lie past the end of the file\n"},
      {"only the last page missing",
       {.row_bytes = 1,
        .rows = 2,
        .pages = 2,
        .page_stride = 10,
        .table_start = 48,
        .table_end = 52},
       52 + 4 + 6,
       1,
       "torvane-png: PIC.KRU: page 2 lies past the end of the file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes picture = koru_header(c.fields);
    picture.insert(picture.end(), {0xFF, 0xFF, 0, 0});
    picture.resize(c.length, 0x5A);
    TempDir dir;
    write_file(dir.file("PIC.KRU"), picture);
    BinaryRun run =
        run_binary(dir.path(), {"PIC.KRU"}, {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(dir.entries().size(), 1 + c.pngs);
  }
}

}  // namespace

namespace {

// Each message names what is wrong, with the values the picture has.
TEST(PngErrors, MessagesGiveThePicturesOwnValues) {
  // A small BMP: "BM", its size, four zero bytes (which a .DAT header has
  // too), the offset of its pixels, a 40-byte header, and white pixels.
  Bytes bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
               0,   0,   0,  4, 0, 0, 0, 4, 0, 0, 0,  1, 0, 24, 0};
  bmp.resize(54, 0);
  bmp.resize(70, 0xFF);
  struct Case {
    const char* what;
    KoruFields koru;     // converted by torvane to PIC.DAT
    bool keep_koru;      // PIC.KRU stays beside PIC.DAT
    size_t cut_dat;      // PIC.DAT cut to this many bytes; 0 for whole
    std::string errors;  // for PIC.DAT, or for PIC.KRU where no .DAT is drawn
  };
  const Case cases[] = {
      {"row_bytes 0, the KORU file beside",
       {.row_bytes = 0, .rows = 300, .pages = 2, .table_start = 48, .table_end = 52},
       true,
       0,
       "torvane-png: PIC.DAT: its pages have no pixels: 300 rows of 0 bytes\n"},
      {"row_bytes 0, alone: only the low byte of rows is known",
       {.row_bytes = 0, .rows = 300, .pages = 2, .table_start = 48, .table_end = 52},
       false,
       0,
       "torvane-png: PIC.DAT: its pages have no pixels: 44 rows of 0 bytes\n"},
      {"no pages",
       {.row_bytes = 4, .rows = 3, .pages = 0, .table_start = 48, .table_end = 52},
       false,
       0,
       "torvane-png: PIC.DAT: no pages to draw\n"},
      {"cut inside its table",
       {.row_bytes = 1, .rows = 2, .pages = 1, .table_start = 48, .table_end = 60},
       false,
       10,
       "torvane-png: PIC.DAT: .DAT cut short inside its table\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes picture = koru_header(c.koru);
    // Records (1, 2), (3, 4), (5, 6) and the end, where table_end says 60.
    for (int number : {1, 2, 3, 4, 5, 6, -1, 0})
      picture.insert(picture.end(),
                     {static_cast<uint8_t>(number), static_cast<uint8_t>(number < 0 ? 0xFF : 0)});
    picture.resize(picture.size() + 64, 0x33);
    TempDir dir;
    write_file(dir.file("PIC.KRU"), picture);
    ASSERT_EQ(run_binary(dir.path(), {"PIC"}).status, 0);
    if (!c.keep_koru) {
      ASSERT_EQ(unlink(dir.file("PIC.KRU").c_str()), 0);
    }
    if (c.cut_dat > 0) {
      Bytes dat = read_file(dir.file("PIC.DAT"));
      dat.resize(c.cut_dat);
      write_file(dir.file("PIC.DAT"), dat);
    }
    BinaryRun run =
        run_binary(dir.path(), {"PIC.DAT"}, {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.errors);
  }
  TempDir dir;
  write_file(dir.file("PIC.BMP"), bmp);
  BinaryRun run =
      run_binary(dir.path(), {"PIC.BMP"}, {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "torvane-png: PIC.BMP: not a KORU or .DAT picture\n");
}

}  // namespace

}  // namespace torvane
