#include "core/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane {

namespace {

// An image from rows given whole, and the rows an image gives.
ImageStream from_rows(ImageSpec spec, std::vector<std::vector<uint8_t>> rows) {
  auto source = std::make_shared<std::vector<std::vector<uint8_t>>>(std::move(rows));
  auto next = std::make_shared<size_t>(0);
  return ImageStream{spec, [source, next](uint8_t* row) {
                       if (*next >= source->size()) return false;
                       const std::vector<uint8_t>& from = (*source)[(*next)++];
                       std::copy(from.begin(), from.end(), row);
                       return true;
                     }};
}

std::vector<std::vector<uint8_t>> rows_of(ImageStream image) {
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
