// The PNG writer: every kind of image, held whole or going straight
// through, decodes to its own pixels, in the form its colours need, and
// so does every image whatever compression it is given.

#include "png/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "png/png_encoding.h"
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

// The zlib stream of a PNG's IDAT chunks, joined.
Bytes image_data(const Bytes& file) {
  Bytes data;
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 |
                          size_t{file[at + 2]} << 8 | file[at + 3];
    if (at + 12 + length > file.size()) break;
    if (std::equal(file.begin() + at + 4, file.begin() + at + 8, "IDAT"))
      data.insert(data.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
    at += 12 + length;
  }
  return data;
}

// How hard the compressor was asked to work, from the FLEVEL bits of the
// zlib header: 0 for zlib's codes alone or stored, 3 for libdeflate's
// levels 7 to 12, which every page that repeats is given.
int zlib_effort(const Bytes& data) { return data.size() >= 2 ? data[1] >> 6 : -1; }
// The type of the first deflate block: 0 stored, 1 fixed codes, 2 codes
// of its own.
int first_block_type(const Bytes& data) { return data.size() >= 3 ? data[2] >> 1 & 3 : -1; }

// The filter type of each row, from the image data inflated: one byte
// before each row of `row_bytes`.
std::vector<int> row_filters(const Bytes& data, size_t row_bytes, uint32_t height) {
  Bytes rows((row_bytes + 1) * height);
  uLongf size = rows.size();
  EXPECT_EQ(uncompress(rows.data(), &size, data.data(), data.size()), Z_OK);
  EXPECT_EQ(size, rows.size());
  std::vector<int> filters;
  for (uint32_t y = 0; y < height; ++y) filters.push_back(rows[y * (row_bytes + 1)]);
  return filters;
}

// xorshift32's bytes: the same noise each run.
std::vector<uint8_t> noise(size_t count, uint8_t mask) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = 0x9E3779B9u;
  for (uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24) & mask;
  }
  return bytes;
}

// Bands of colour with an ordered dither across them: what pages are.
std::vector<uint8_t> drawn(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const bool dither = (x / 4 + y) % 4 == 0 && y % 16 < 8;
      pixels[size_t{y} * width + x] = static_cast<uint8_t>(dither ? 15 : y * 16 / height);
    }
  }
  return pixels;
}

// Rows of sixteen colours whose packed bytes each step by a number of the
// row's own from a start of its own: as they are they hardly repeat, and
// after Sub each is one byte over and over.
std::vector<uint8_t> ramps(uint32_t width, uint32_t height) {
  const std::vector<uint8_t> draws = noise(size_t{height} * 2, 0xFF);
  std::vector<uint8_t> pixels;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t start = draws[y * 2], step = draws[y * 2 + 1] | 1;
    for (uint32_t x = 0; x < width / 2; ++x) {
      const auto byte = static_cast<uint8_t>(start + x * step);
      pixels.push_back(byte >> 4);
      pixels.push_back(byte & 15);
    }
  }
  return pixels;
}

TEST(PngWriter, EveryCompressionDecodesToItsPixels) {
  using Kind = PageImage::Pixels;
  std::vector<Colour> sixteen;
  for (int i = 0; i < 16; ++i)
    sixteen.push_back({static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i * 17),
                       static_cast<uint8_t>(i)});
  // A noise row, the same on every row: noise to look at, not to deflate.
  auto repeated_row = [](uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels = noise(width, 15);
    for (uint32_t y = 1; y < height; ++y)
      pixels.insert(pixels.end(), pixels.begin(), pixels.begin() + width);
    return pixels;
  };
  // Noise in the top quarter, one colour below it.
  std::vector<uint8_t> noisy_top = noise(320 * 50, 15);
  noisy_top.resize(320 * 200, 3);
  // A .DAT page of ordered textures, large enough to go in as one.
  std::vector<uint8_t> texture;
  for (uint32_t y = 0; y < 300; ++y) {
    for (uint32_t x = 0; x < 256; ++x)
      texture.push_back(y % 2 == 0 ? 0xAA : x % 3 == 0 ? 0x11 : 0x44);
  }
  struct Compression {
    const char* what;
    PageImage spec;
    std::vector<uint8_t> pixels;
    int effort;      // zlib's FLEVEL
    int block_type;  // of the first block; -1 for any
    double largest;  // the largest PNG, over its bytes of pixels as they go in
    int filtered;    // 1: rows filtered, each as it gains most; 2: every row after Sub;
                     // 0: none is; -1: either
  };
  const Compression cases[] = {
      {"noise of sixteen colours is stored", spec_of(Kind::kIndexed, 320, 200, sixteen),
       noise(320 * 200, 15), 0, 0, 1.01, 0},
      {"noise of eight colours gets short codes alone", spec_of(Kind::kIndexed, 320, 200, sixteen),
       noise(320 * 200, 7), 0, 2, 0.8, 0},
      {"a small noise image is stored", spec_of(Kind::kIndexed, 24, 3, sixteen), noise(72, 15), 0,
       0, 3.0, 0},
      {"a noise row repeated is deflated", spec_of(Kind::kIndexed, 320, 200, sixteen),
       repeated_row(320, 200), 3, -1, 0.05, 0},
      {"a large page of a noise row repeated is filtered",
       spec_of(Kind::kIndexed, 1024, 400, sixteen), repeated_row(1024, 400), 3, -1, 0.01, 1},
      {"noise at the top alone is deflated", spec_of(Kind::kIndexed, 320, 200, sixteen), noisy_top,
       3, -1, 0.3, 0},
      {"a small drawn page is deflated unfiltered", spec_of(Kind::kIndexed, 320, 200, sixteen),
       drawn(320, 200), 3, -1, 0.1, 0},
      {"a large drawn page harder", spec_of(Kind::kIndexed, 1024, 400, sixteen), drawn(1024, 400),
       3, -1, 0.1, -1},
      {"a large .DAT page harder", spec_of(Kind::kInk, 2048, 300), texture, 3, -1, 0.1, 0},
      {"a large page of rows that step along goes in after Sub",
       spec_of(Kind::kIndexed, 400, 400, sixteen), ramps(400, 400), 3, -1, 0.02, 2},
      {"a .DAT page of noise is deflated at the fastest level", spec_of(Kind::kInk, 2048, 300),
       noise(256 * 300, 0xFF), 0, -1, 1.01, 0},
  };
  for (const Compression& c : cases) {
    SCOPED_TRACE(c.what);
    PngWriter writer;
    Case image{c.what, c.spec, c.pixels, 1, 0, 0, 0, 0};
    MemoryTarget target;
    TargetWriter out(target);
    ASSERT_EQ(writer.write(stream_of(image), out), ImageOutcome::kDone);
    ASSERT_TRUE(out.finish().ok());
    const Bytes data = image_data(target.contents());
    EXPECT_EQ(zlib_effort(data), c.effort);
    if (c.block_type >= 0) {
      EXPECT_EQ(first_block_type(data), c.block_type);
    }
    const DecodedPng png = decode_png_bytes(target.contents());
    const size_t bits = size_t{c.spec.width} * c.spec.height * std::max(png.bit_depth, 1);
    const std::vector<int> filters =
        row_filters(data, (c.spec.width * png.bit_depth + 7) / 8, c.spec.height);
    const bool filtered =
        std::any_of(filters.begin() + 1, filters.end(), [](int type) { return type != 0; });
    if (c.filtered == 2) {
      EXPECT_EQ(std::count(filters.begin(), filters.end(), 1), filters.size());
    } else if (c.filtered >= 0) {
      EXPECT_EQ(filtered, c.filtered == 1);
    }
    EXPECT_LE(static_cast<double>(target.contents().size()),
              c.largest * static_cast<double>(bits / 8) + 100);
    EXPECT_EQ(png.pixels, expected_colours(image));
  }
}

// Each filter type against the formulas of the PNG format, on rows of
// every byte value, the first row (none above) and others, of one byte up
// to more than the widest step that the compiler may take at a time.
TEST(RowFilters, EachTypeLeavesWhatTheFormatPredicts) {
  auto predicted = [](int type, int a, int b, int c) {
    switch (type) {
      case 1:
        return a;
      case 2:
        return b;
      case 3:
        return (a + b) / 2;
      case 4: {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      default:
        return 0;
    }
  };
  for (size_t size : {size_t{1}, size_t{2}, size_t{31}, size_t{64}, size_t{257}}) {
    const std::vector<uint8_t> above = noise(size, 0xFF), row = noise(size * 2, 0xFF);
    for (bool first : {true, false}) {
      for (int type = 0; type < 5; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type << ", " << size << " bytes"
                                        << (first ? ", the first row" : ""));
        std::vector<uint8_t> out(size);
        const uint8_t* up = first ? nullptr : above.data();
        const uint8_t* bytes = row.data() + size;
        RowFilters::filter(type, bytes, up, size, out.data());
        for (size_t i = 0; i < size; ++i) {
          const int a = i > 0 ? bytes[i - 1] : 0, b = up != nullptr ? up[i] : 0,
                    c = i > 0 && up != nullptr ? up[i - 1] : 0;
          ASSERT_EQ(out[i], static_cast<uint8_t>(bytes[i] - predicted(type, a, b, c))) << i;
        }
      }
    }
  }
  // choose() leaves the row filtered by the type it gives.
  const std::vector<uint8_t> above = noise(300, 0xFF), row = ramps(600, 1);
  std::vector<uint8_t> chosen(300), again(300);
  RowFilters filters(300);
  const int type = filters.choose(row.data(), above.data(), chosen.data());
  RowFilters::filter(type, row.data(), above.data(), 300, again.data());
  EXPECT_EQ(chosen, again);
}

}  // namespace

}  // namespace torvane
