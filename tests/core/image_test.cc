#include "draw/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace torvane {

namespace {

// An image from rows given whole, and the rows an image gives.
ImageStream from_rows(ImageSpec spec, std::vector<std::vector<uint8_t>> rows) {
  auto source = std::make_shared<std::vector<std::vector<uint8_t>>>(std::move(rows));
  auto next = std::make_shared<size_t>(0);
  return ImageStream{spec, [source, next](uint8_t* row, uint32_t) -> uint32_t {
                       if (*next >= source->size()) return 0;
                       const std::vector<uint8_t>& from = (*source)[(*next)++];
                       std::copy(from.begin(), from.end(), row);
                       return 1;
                     }};
}

std::vector<std::vector<uint8_t>> rows_of(const ImageStream& image) {
  std::vector<std::vector<uint8_t>> rows;
  for (uint32_t y = 0; y < image.spec.height; ++y) {
    std::vector<uint8_t> row(image.spec.row_size());
    EXPECT_TRUE(image.next_row(row.data()));
    rows.push_back(row);
  }
  return rows;
}

ImageSpec spec(ImageSpec::Kind kind, uint32_t width, uint32_t height) {
  ImageSpec made;
  made.kind = kind;
  made.width = width;
  made.height = height;
  return made;
}

TEST(Shrink, AveragesAreasWeighingPartlyCoveredPixels) {
  using Kind = ImageSpec::Kind;
  struct Case {
    const char* what;
    ImageSpec spec;
    std::vector<std::vector<uint8_t>> rows;
    uint32_t longest;
    ImageSpec::Kind kind;
    uint32_t width, height;
    std::vector<std::vector<uint8_t>> expected;
  };
  const Case cases[] = {
      // A checkerboard of ink, halved: every pixel the mean of two black and
      // two white, 127.5, rounded up.
      {"checkerboard",
       spec(Kind::kInk, 8, 2),
       {{0xAA}, {0x55}},
       4,
       Kind::kGrey,
       4,
       1,
       {{128, 128, 128, 128}}},
      // Three pixels to two: each output pixel covers one and a half.
      {"three to two",
       spec(Kind::kGrey, 3, 1),
       {{0, 90, 255}},
       2,
       Kind::kGrey,
       2,
       1,
       {{30, 200}}},  // (0 + 90/2) / 1.5, (90/2 + 255) / 1.5
      // Down the rows as across them.
      {"three rows to two",
       spec(Kind::kGrey, 1, 3),
       {{0}, {90}, {255}},
       2,
       Kind::kGrey,
       1,
       2,
       {{30}, {200}}},
      // The longer side sets the scale; the other keeps the proportion.
      {"proportion",
       spec(Kind::kGrey, 4, 2),
       {{10, 20, 30, 40}, {50, 60, 70, 80}},
       2,
       Kind::kGrey,
       2,
       1,
       {{35, 55}}},
      // Already within the size: as it is, never enlarged.
      {"fits", spec(Kind::kInk, 8, 1), {{0x0F}}, 8, Kind::kInk, 8, 1, {{0x0F}}},
      {"smaller", spec(Kind::kInk, 8, 1), {{0x0F}}, 100, Kind::kInk, 8, 1, {{0x0F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageStream shrunk = shrunk_to_fit(from_rows(c.spec, c.rows), c.longest);
    EXPECT_EQ(shrunk.spec.kind, c.kind);
    EXPECT_EQ(shrunk.spec.width, c.width);
    EXPECT_EQ(shrunk.spec.height, c.height);
    EXPECT_EQ(rows_of(std::move(shrunk)), c.expected);
  }
}

TEST(Shrink, APaletteBecomesTheMeanOfItsColours) {
  ImageSpec palette = spec(ImageSpec::Kind::kPalette, 2, 1);
  palette.palette = {{0, 0, 0}, {255, 0, 254}};
  ImageStream shrunk = shrunk_to_fit(from_rows(palette, {{0, 1}}), 1);
  EXPECT_EQ(shrunk.spec.kind, ImageSpec::Kind::kRgb);
  EXPECT_EQ(rows_of(std::move(shrunk)), (std::vector<std::vector<uint8_t>>{{128, 0, 127}}));
}

// An image whose rows come in runs: run k is `runs[k].count` rows alike,
// the row given by `runs[k].row`. Counts the calls it answers.
struct RunRow {
  uint32_t count;
  std::vector<uint8_t> row;
};

struct RunSource {
  std::vector<RunRow> runs;
  size_t run = 0;
  uint32_t given_of_run = 0;  // rows of runs[run] already given
  int calls = 0;

  uint32_t next_rows(uint8_t* row, uint32_t most) {
    ++calls;
    if (run == runs.size()) {  // the next image: the same rows again
      run = 0;
      given_of_run = 0;
    }
    const RunRow& current = runs[run];
    const uint32_t given = std::min(most, current.count - given_of_run);
    std::copy(current.row.begin(), current.row.end(), row);
    given_of_run += given;
    if (given_of_run == current.count) {
      ++run;
      given_of_run = 0;
    }
    return given;
  }
};

ImageStream from_runs(ImageSpec spec, const std::shared_ptr<RunSource>& source) {
  return ImageStream{
      spec, [source](uint8_t* row, uint32_t most) { return source->next_rows(row, most); }};
}

// The same rows, one call a row.
ImageStream one_by_one(ImageSpec spec, const std::vector<RunRow>& runs) {
  std::vector<std::vector<uint8_t>> rows;
  for (const RunRow& run : runs) rows.insert(rows.end(), run.count, run.row);
  return from_rows(spec, rows);
}

// A row of `bytes` bytes that differ from each other and from row `seed`'s.
std::vector<uint8_t> varied_row(size_t bytes, int seed) {
  std::vector<uint8_t> row(bytes);
  for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(i * 37 + seed * 101 + 11);
  return row;
}

// Runs of alike rows, as the rows past the end of a file come, give what
// the same rows give one by one, and the scaler takes each run in one call.
TEST(Shrink, ARunOfAlikeRowsIsOneRowOfWork) {
  using Kind = ImageSpec::Kind;
  struct Case {
    const char* what;
    Kind kind;
    uint32_t width;
    std::vector<uint32_t> run_lengths;
    uint32_t longest;
  };
  const Case cases[] = {
      {"a page whose rows past row 3 are zero", Kind::kPalette, 64, {1, 1, 1, 20000}, 16},
      {"runs that end inside an output row", Kind::kInk, 40, {7, 1, 300, 2, 5000}, 50},
      {"runs across many output rows", Kind::kGrey, 3, {999, 1, 1000}, 100},
      {"rgb, one long run", Kind::kRgb, 10, {4000}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageSpec image = spec(c.kind, c.width, 0);
    for (uint32_t count : c.run_lengths) image.height += count;
    if (c.kind == Kind::kPalette) {
      for (int i = 0; i < 256; ++i)
        image.palette.push_back(
            {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i)});
    }
    auto source = std::make_shared<RunSource>();
    for (size_t k = 0; k < c.run_lengths.size(); ++k)
      source->runs.push_back({c.run_lengths[k], varied_row(image.row_size(), static_cast<int>(k))});

    const auto expected = rows_of(shrunk_to_fit(one_by_one(image, source->runs), c.longest));
    const ImageStream runs = shrunk_to_fit(from_runs(image, source), c.longest);
    // Two images from one stream: the second starts afresh.
    for (int page = 1; page <= 2; ++page) {
      SCOPED_TRACE(page);
      source->calls = 0;
      EXPECT_EQ(rows_of(runs), expected);
      EXPECT_EQ(source->calls, static_cast<int>(c.run_lengths.size()));
    }
  }
}

TEST(Enlarge, KeepsARunOneRun) {
  const ImageSpec indices = spec(ImageSpec::Kind::kPalette, 2, 10);
  auto source = std::make_shared<RunSource>();
  source->runs = {{1, {1, 2}}, {9, {0, 0}}};
  ImageStream tall = enlarged(from_runs(indices, source), 2, 3);
  std::vector<uint8_t> row(4);
  ASSERT_EQ(tall.next_rows(row.data(), 100), 3u);
  EXPECT_EQ(row, (std::vector<uint8_t>{1, 1, 2, 2}));
  ASSERT_EQ(tall.next_rows(row.data(), 100), 27u);
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(source->calls, 2);
  // Never more rows than asked for: the rest of the run comes next.
  ASSERT_EQ(tall.next_rows(row.data(), 2), 2u);
  EXPECT_EQ(row, (std::vector<uint8_t>{1, 1, 2, 2}));
  ASSERT_EQ(tall.next_rows(row.data(), 2), 1u);
}

TEST(Enlarge, RepeatsEveryPixelAcrossAndDown) {
  // Ink 10 (two pixels) three times across and twice down: 111000.
  ImageStream ink = enlarged(from_rows(spec(ImageSpec::Kind::kInk, 2, 1), {{0x80}}), 3, 2);
  EXPECT_EQ(ink.spec.width, 6u);
  EXPECT_EQ(ink.spec.height, 2u);
  EXPECT_EQ(rows_of(std::move(ink)), (std::vector<std::vector<uint8_t>>{{0xE0}, {0xE0}}));

  ImageStream indices =
      enlarged(from_rows(spec(ImageSpec::Kind::kPalette, 3, 2), {{1, 2, 3}, {4, 5, 6}}), 2, 1);
  EXPECT_EQ(rows_of(std::move(indices)),
            (std::vector<std::vector<uint8_t>>{{1, 1, 2, 2, 3, 3}, {4, 4, 5, 5, 6, 6}}));
}

}  // namespace

}  // namespace torvane
