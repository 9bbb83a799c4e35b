// Writes a one-page KORU picture of any size for torvane-png's benchmarks:
// a drawn scene, the kind of page that compresses, unlike make_koru's
// noise. Colour bands, discs, a diagonal band, a grid of thin lines,
// framed boxes, an ordered-dither ramp between two colours and lines of
// glyph-like marks, each scaled to the page, so that a 2040 x 2000 page
// has the same structure as a 320 x 200 one, only more of it.
//
// usage: make_scene PLANES(3|4) WIDTH HEIGHT FILE
//   WIDTH is a multiple of 8 up to 262136, HEIGHT up to 32767

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/bytes.h"
#include "common/koru_format.h"
#include "sample_file.h"

namespace torvane {

namespace {

bool parse_count(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && *value >= low && *value <= high;
}

// A small hash for the glyphs, so that the same cell always looks the same.
uint32_t mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7FEB352Du;
  value ^= value >> 15;
  value *= 0x846CA68Bu;
  return value ^ value >> 16;
}

constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

int colour_at(long x, long y, long width, long height, int colours) {
  const long unit = std::max(1L, std::min(width, height) / 200);  // one pixel of a 320 x 200 page
  const int band = static_cast<int>(y * colours / height);
  // Glyph lines: the lowest sixth, 8 x 16 cells of marks on the band.
  if (y > height * 5 / 6) {
    const long cell_x = x / 8, cell_y = y / 16, in_x = x % 8, in_y = y % 16;
    if (in_y >= 2 && in_y < 14 && in_x < 7 && cell_x % 11 != 10) {
      const uint32_t glyph = mix(static_cast<uint32_t>(cell_x * 7919 + cell_y * 104729));
      const uint32_t bit = static_cast<uint32_t>((in_y - 2) / 3 * 7 + in_x) % 32;
      if (glyph >> bit & 1) return (band + colours / 2) % colours;
    }
    return band;
  }
  // Framed boxes along the top.
  const long box = 40 * unit;
  if (y >= 10 * unit && y < 10 * unit + box && x % (box + 10 * unit) < box) {
    const long in_x = x % (box + 10 * unit), in_y = y - 10 * unit;
    if (in_x < unit || in_x >= box - unit || in_y < unit || in_y >= box - unit) return colours - 1;
    return static_cast<int>(x / (box + 10 * unit) % colours);
  }
  // An ordered-dither ramp from one colour to another across the page.
  if (y >= 60 * unit && y < 90 * unit) {
    const long level = x * 17 / width;
    return level > kBayer4[y % 4][x % 4] ? 1 : colours - 2;
  }
  // Discs on the bands.
  for (int disc = 0; disc < 3; ++disc) {
    const long cx = width * (disc * 2 + 1) / 6, cy = height / 2, r = 30 * unit + disc * 8 * unit;
    const long dx = x - cx, dy = y - cy;
    if (dx * dx + dy * dy < r * r) return (band + disc + 2) % colours;
  }
  // A grid of thin lines.
  if (x % (32 * unit) < unit / 2 + 1 || y % (32 * unit) < unit / 2 + 1) return 0;
  if ((x - 2 * y + 4 * height) / (24 * unit) % 6 == 0) return (band + 1) % colours;
  return band;
}

}  // namespace

}  // namespace torvane

using namespace torvane;

int main(int argc, char** argv) {
  long planes = 0, width = 0, height = 0;
  if (argc != 5 || !parse_count(argv[1], 3, 4, &planes) ||
      !parse_count(argv[2], 8, 262136, &width) || width % 8 != 0 ||
      !parse_count(argv[3], 1, 32767, &height)) {
    std::fprintf(stderr, "usage: make_scene PLANES(3|4) WIDTH HEIGHT FILE\n");
    return 1;
  }
  const int row_bytes = static_cast<int>(width / 8);
  const int table_start = static_cast<int>(kSourceHeaderSize);
  const int table_end = table_start + static_cast<int>(kTableRecordSize);
  // One page: its stride is never used, and may not fit 16 bits.
  const auto fields = make_source_header(sample_header(
      static_cast<int>(planes), row_bytes, static_cast<int>(height), 1, 0, table_start, table_end));
  std::vector<uint8_t> file(fields.begin(), fields.end());
  const uint8_t terminator[kTableRecordSize] = {0xFF, 0xFF, 0x00, 0x00};
  file.insert(file.end(), terminator, terminator + kTableRecordSize);
  file.insert(file.end(), kPageLeadBytes, 0);
  const int colours = 1 << planes;
  std::vector<uint8_t> row(static_cast<size_t>(row_bytes * planes));
  for (long y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (long x = 0; x < width; ++x) {
      const int colour = colour_at(x, y, width, height, colours);
      for (int plane = 0; plane < planes; ++plane) {
        if (colour >> plane & 1)
          row[plane * row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> x % 8);
      }
    }
    file.insert(file.end(), row.begin(), row.end());
  }
  if (!write_sample_file(argv[4], file)) {
    std::perror(argv[4]);
    return 1;
  }
  return 0;
}
