// Writes a one-page KORU picture of any size for torvane-png's benchmarks,
// of one of six kinds, each drawn to the page's size, so that a 2040 x 2000
// page has the same structure as a 320 x 200 one, only more of it:
//   scene     colour bands, discs, a diagonal band, a grid of thin lines,
//             framed boxes, an ordered-dither ramp between two colours and
//             lines of glyph-like marks (the default)
//   diffused  a smooth picture of soft shapes, error-diffused (Floyd and
//             Steinberg) to the page's colours, as scanned art was
//   ordered   the same picture dithered with an 8 x 8 ordered matrix
//   lines     line art: thin strokes and rings in a few colours on white
//   text      a page of text: lines of glyph-like marks under headings
//   noise     every pixel a colour of its own, the page that never repeats
//
// usage: make_scene PLANES(3|4) WIDTH HEIGHT FILE [KIND]
//   WIDTH is a multiple of 8 up to 262136, HEIGHT up to 32767

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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

// A smooth picture in [0, 1]: soft blobs and a slow wave over a ramp.
double smooth_at(long x, long y, long width, long height) {
  const double u = static_cast<double>(x) / static_cast<double>(width),
               v = static_cast<double>(y) / static_cast<double>(height);
  double value = 0.35 * u + 0.15 * v;
  const double blobs[4][3] = {{0.3, 0.35, 0.18}, {0.7, 0.3, 0.12}, {0.5, 0.75, 0.22},
                              {0.85, 0.8, 0.1}};
  for (const auto& blob : blobs) {
    const double dx = u - blob[0], dy = v - blob[1];
    value += 0.45 * std::exp(-(dx * dx + dy * dy) / (blob[2] * blob[2]));
  }
  value += 0.08 * std::sin(u * 9.0 + v * 5.0);
  return std::clamp(value, 0.0, 1.0);
}

constexpr int kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The page's colours, one byte a pixel, row after row.
std::vector<uint8_t> draw(const char* kind, long width, long height, int colours) {
  std::vector<uint8_t> page(static_cast<size_t>(width) * height);
  const long unit = std::max(1L, std::min(width, height) / 200);
  auto at = [&](long x, long y) -> uint8_t& { return page[static_cast<size_t>(y) * width + x]; };
  if (std::strcmp(kind, "scene") == 0) {
    for (long y = 0; y < height; ++y)
      for (long x = 0; x < width; ++x)
        at(x, y) = static_cast<uint8_t>(colour_at(x, y, width, height, colours));
  } else if (std::strcmp(kind, "diffused") == 0) {
    // Errors carried to the right and to the row below, 7, 3, 5 and 1 in 16.
    std::vector<double> error(static_cast<size_t>(width) + 2), below(error.size());
    for (long y = 0; y < height; ++y) {
      std::fill(below.begin(), below.end(), 0.0);
      for (long x = 0; x < width; ++x) {
        const double wanted = smooth_at(x, y, width, height) * (colours - 1) + error[x + 1];
        const long level = std::clamp(std::lround(wanted), 0L, static_cast<long>(colours - 1));
        at(x, y) = static_cast<uint8_t>(level);
        const double left = wanted - static_cast<double>(level);
        error[x + 2] += left * 7 / 16;
        below[x] += left * 3 / 16;
        below[x + 1] += left * 5 / 16;
        below[x + 2] += left * 1 / 16;
      }
      error.swap(below);
    }
  } else if (std::strcmp(kind, "ordered") == 0) {
    for (long y = 0; y < height; ++y)
      for (long x = 0; x < width; ++x) {
        const double wanted = smooth_at(x, y, width, height) * (colours - 1);
        const double threshold = (kBayer8[y % 8][x % 8] + 0.5) / 64;
        const long level = static_cast<long>(wanted) + (wanted - std::floor(wanted) > threshold);
        at(x, y) = static_cast<uint8_t>(std::min<long>(level, colours - 1));
      }
  } else if (std::strcmp(kind, "lines") == 0) {
    std::fill(page.begin(), page.end(), static_cast<uint8_t>(colours - 1));
    for (uint32_t stroke = 0; stroke < 60; ++stroke) {
      const uint32_t seed = mix(stroke + 1);
      const long x0 = seed % width, y0 = (seed >> 8) % height;
      const long x1 = mix(seed) % width, y1 = (mix(seed) >> 8) % height;
      const uint8_t colour = static_cast<uint8_t>(stroke % 4 == 0 ? 1 + seed % 3 : 0);
      const long steps = std::max(std::labs(x1 - x0), std::labs(y1 - y0)) + 1;
      for (long step = 0; step <= steps; ++step)
        for (long t = 0; t < unit; ++t) {
          const long x = std::min(width - 1, x0 + (x1 - x0) * step / steps + t);
          at(x, y0 + (y1 - y0) * step / steps) = colour;
        }
      if (stroke % 3 == 0) {
        const long r = 10 * unit + static_cast<long>(seed % 40) * unit;
        for (long angle = 0; angle < 64 * r; ++angle) {
          const double radius = static_cast<double>(r);
          const double a = static_cast<double>(angle) / (10.0 * radius);
          const long x = x0 + std::lround(radius * std::cos(a));
          const long y = y0 + std::lround(radius * std::sin(a));
          if (x >= 0 && x < width && y >= 0 && y < height) at(x, y) = colour;
        }
      }
    }
  } else if (std::strcmp(kind, "text") == 0) {
    std::fill(page.begin(), page.end(), static_cast<uint8_t>(colours - 1));
    for (long y = 0; y < height; ++y) {
      const long cell_y = y / 16, in_y = y % 16;
      const bool heading = cell_y % 12 == 0;
      for (long x = 0; x < width; ++x) {
        const long cell_x = x / 8, in_x = x % 8;
        const long line_end = width / 8 - static_cast<long>(mix(static_cast<uint32_t>(cell_y)) % 20);
        if (in_y < 2 || in_y >= 14 || in_x >= 7 || cell_x % 9 == 8 || cell_x >= line_end) continue;
        const uint32_t glyph = mix(static_cast<uint32_t>(cell_x * 7919 + cell_y * 104729));
        const uint32_t bit = static_cast<uint32_t>((in_y - 2) / 3 * 7 + in_x) % 32;
        if (glyph >> bit & 1) at(x, y) = static_cast<uint8_t>(heading ? 1 : 0);
      }
    }
  } else if (std::strcmp(kind, "noise") == 0) {
    for (size_t i = 0; i < page.size(); ++i)
      page[i] = static_cast<uint8_t>(mix(static_cast<uint32_t>(i) * 2654435761u) % colours);
  } else {
    page.clear();
  }
  return page;
}

}  // namespace

}  // namespace torvane

using namespace torvane;

int main(int argc, char** argv) {
  long planes = 0, width = 0, height = 0;
  if ((argc != 5 && argc != 6) || !parse_count(argv[1], 3, 4, &planes) ||
      !parse_count(argv[2], 8, 262136, &width) || width % 8 != 0 ||
      !parse_count(argv[3], 1, 32767, &height)) {
    std::fprintf(stderr, "usage: make_scene PLANES(3|4) WIDTH HEIGHT FILE [KIND]\n");
    return 1;
  }
  const int colours = 1 << planes;
  const std::vector<uint8_t> page = draw(argc == 6 ? argv[5] : "scene", width, height, colours);
  if (page.empty()) {
    std::fprintf(stderr, "make_scene: no kind %s: scene, diffused, ordered, lines, text or noise\n",
                 argv[5]);
    return 1;
  }
  const int row_bytes = static_cast<int>(width / 8);
  const int table_start = static_cast<int>(kSourceHeaderSize);
  const int table_end = table_start + static_cast<int>(kTableRecordSize);
  // One page: its stride is never used, and may not fit 16 bits.
  const auto fields = make_source_header(sample_header(
      static_cast<int>(planes), row_bytes, static_cast<int>(height), 1, 0, table_start, table_end));
  std::vector<uint8_t> file;
  file.reserve(fields.size() + kTableRecordSize + kPageLeadBytes + page.size() / 8 * planes);
  file.insert(file.end(), fields.begin(), fields.end());
  const uint8_t terminator[kTableRecordSize] = {0xFF, 0xFF, 0x00, 0x00};
  file.insert(file.end(), terminator, terminator + kTableRecordSize);
  file.insert(file.end(), kPageLeadBytes, 0);
  std::vector<uint8_t> row(static_cast<size_t>(row_bytes * planes));
  for (long y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (long x = 0; x < width; ++x) {
      const int colour = page[static_cast<size_t>(y) * width + x];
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
