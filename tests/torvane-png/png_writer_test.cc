// The PNG writer: every kind of image, held whole or going straight
// through, decodes to its own pixels, in the form its colours need.

#include "torvane-png/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <memory>

#include "png_test_support.h"
#include "support/fakes.h"

namespace torvane {

namespace {

struct Case {
  const char* what;
  PageImage spec;
  std::vector<uint8_t> pixels;  // row after row
  uint32_t alike = 1;           // rows given in runs of this many alike
  int colour_type, depth;       // held whole
  int streamed_colour_type, streamed_depth;
};

PageImage spec_of(PageImage::Pixels pixels, uint32_t width, uint32_t height,
                  std::vector<Colour> palette = {}) {
  PageImage spec;
  spec.pixels = pixels;
  spec.width = width;
  spec.height = height;
  spec.palette = std::move(palette);
  return spec;
}

// `count` pixels of `bytes` bytes, going through `values` in turn.
std::vector<uint8_t> cycle(size_t count, std::vector<uint8_t> values, size_t bytes = 1) {
  std::vector<uint8_t> pixels;
  for (size_t i = 0; i < count; ++i) {
    for (size_t k = 0; k < bytes; ++k) pixels.push_back(values[(i * bytes + k) % values.size()]);
  }
  return pixels;
}

// Every pixel's colour as the image kinds define it.
std::vector<Rgb> expected_colours(const Case& c) {
  std::vector<Rgb> colours;
  const PageImage& spec = c.spec;
  for (uint32_t y = 0; y < spec.height; ++y) {
    const uint8_t* row = c.pixels.data() + y * spec.row_size();
    for (uint32_t x = 0; x < spec.width; ++x) {
      switch (spec.pixels) {
        case PageImage::Pixels::kInk:
          colours.push_back((row[x / 8] >> (7 - x % 8) & 1) != 0 ? kBlack : kWhite);
          break;
        case PageImage::Pixels::kIndexed: {
          const Colour colour = spec.colour(row[x]);
          colours.push_back({colour.red, colour.green, colour.blue});
          break;
        }
        case PageImage::Pixels::kGrey:
          colours.push_back({row[x], row[x], row[x]});
          break;
        case PageImage::Pixels::kRgb:
          colours.push_back({row[x * 3], row[x * 3 + 1], row[x * 3 + 2]});
          break;
      }
    }
  }
  return colours;
}

ImageRows stream_of(const Case& c) {
  auto y = std::make_shared<uint32_t>(0);
  const size_t row_size = c.spec.row_size();
  const Case* image = &c;
  return ImageRows{c.spec, [image, y, row_size](uint8_t* row, uint32_t most) -> uint32_t {
                     // A run never crosses a multiple of `alike`.
                     const uint32_t in_run = image->alike - *y % image->alike;
                     const uint32_t given = std::min(most, in_run);
                     const uint32_t first = *y / image->alike * image->alike;
                     std::copy_n(image->pixels.begin() + first * row_size, row_size, row);
                     *y += given;
                     return given;
                   }};
}

TEST(PngWriter, EveryKindDecodesToItsPixelsWholeOrStreamed) {
  using Kind = PageImage::Pixels;
  const std::vector<Colour> sixteen = [] {
    std::vector<Colour> palette;
    for (int i = 0; i < 16; ++i)
      palette.push_back(
          {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i * 8), static_cast<uint8_t>(i * 4)});
    return palette;
  }();
  const std::vector<Colour> no_black = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  std::vector<uint8_t> many_greys(40 * 9), many_colours(40 * 9 * 3);
  for (size_t i = 0; i < many_greys.size(); ++i) many_greys[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < many_colours.size(); ++i) many_colours[i] = static_cast<uint8_t>(i * 11);
  // Rows alike in runs of 4: only the first row of each run counts.
  const Case cases[] = {
      {"ink", spec_of(Kind::kInk, 13, 5), cycle(10, {0xA5, 0x0F}), 1, PNG_COLOR_TYPE_GRAY, 1,
       PNG_COLOR_TYPE_GRAY, 1},
      {"three of sixteen colours", spec_of(Kind::kIndexed, 21, 6, sixteen),
       cycle(21 * 6, {3, 9, 15}), 1, PNG_COLOR_TYPE_PALETTE, 2, PNG_COLOR_TYPE_PALETTE, 4},
      {"one colour, in runs", spec_of(Kind::kIndexed, 9, 40, sixteen), cycle(9 * 40, {5}), 4,
       PNG_COLOR_TYPE_PALETTE, 1, PNG_COLOR_TYPE_PALETTE, 4},
      {"all sixteen", spec_of(Kind::kIndexed, 16, 3, sixteen),
       cycle(48, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 1, PNG_COLOR_TYPE_PALETTE,
       4, PNG_COLOR_TYPE_PALETTE, 4},
      {"an index past the palette is black", spec_of(Kind::kIndexed, 7, 4, no_black),
       cycle(28, {0, 1, 2, 9}), 1, PNG_COLOR_TYPE_PALETTE, 2, PNG_COLOR_TYPE_PALETTE, 2},
      {"few greys", spec_of(Kind::kGrey, 11, 4), cycle(44, {0, 128, 255}), 1,
       PNG_COLOR_TYPE_PALETTE, 2, PNG_COLOR_TYPE_GRAY, 8},
      {"many greys, in runs", spec_of(Kind::kGrey, 40, 9), many_greys, 4, PNG_COLOR_TYPE_GRAY, 8,
       PNG_COLOR_TYPE_GRAY, 8},
      {"few colours", spec_of(Kind::kRgb, 10, 3),
       cycle(30, {1, 2, 3, 4, 5, 6, 7, 8, 9, 200, 0, 9, 13, 14, 15}, 3), 1, PNG_COLOR_TYPE_PALETTE,
       4, PNG_COLOR_TYPE_RGB, 8},
      {"many colours", spec_of(Kind::kRgb, 40, 9), many_colours, 1, PNG_COLOR_TYPE_RGB, 8,
       PNG_COLOR_TYPE_RGB, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(whole ? "held whole" : "streamed");
      PngWriter writer(whole ? PngWriter::kWholeImageLimit : 0);
      // Twice through one writer: the second image is as good as the first.
      for (int image = 0; image < 2; ++image) {
        MemoryTarget target;
        TargetWriter out(target);
        ASSERT_EQ(writer.write(stream_of(c), out), ImageOutcome::kDone);
        ASSERT_TRUE(out.finish().ok());
        const DecodedPng png = decode_png_bytes(target.contents());
        EXPECT_EQ(png.colour_type, whole ? c.colour_type : c.streamed_colour_type);
        EXPECT_EQ(png.bit_depth, whole ? c.depth : c.streamed_depth);
        EXPECT_EQ(png.width, c.spec.width);
        EXPECT_EQ(png.height, c.spec.height);
        Case runs_expanded = c;
        for (uint32_t y = 0; y < c.spec.height; ++y) {
          const size_t row_size = c.spec.row_size();
          std::copy_n(c.pixels.begin() + y / c.alike * c.alike * row_size, row_size,
                      runs_expanded.pixels.begin() + y * row_size);
        }
        EXPECT_EQ(png.pixels, expected_colours(runs_expanded));
      }
    }
  }
}

}  // namespace

}  // namespace torvane
