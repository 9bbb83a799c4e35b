#pragma once

// An image as the PNG and netpbm writers take it: what torvane_start_page
// tells of a page drawn, and its rows, top first, in runs of rows alike.
// Four forms of row:
//
//   ink      1 bit a pixel, packed, the top bit leftmost; a set bit is
//            black and a clear one white, as in PBM and in .DAT pages
//   indexed  1 byte a pixel, an index into `palette`
//   grey     1 byte a pixel, 0 black to 255 white
//   rgb      3 bytes a pixel: red, green, blue

#include <torvane/torvane.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace torvane {

struct Colour {
  uint8_t red, green, blue;
};

struct PageImage {
  enum class Pixels { kInk, kIndexed, kGrey, kRgb };
  Pixels pixels = Pixels::kInk;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<Colour> palette;  // kIndexed only

  // The bytes of one row.
  size_t row_size() const;
  // The colour of palette index `index`; black for an index past the palette.
  Colour colour(uint8_t index) const {
    return index < palette.size() ? palette[index] : Colour{0, 0, 0};
  }
  // The colours of a row of `width` palette indices, into `rgb`: red,
  // green, blue, 3 bytes a pixel.
  void colours_of(const uint8_t* indices, uint8_t* rgb) const;
};

// The image that `image` describes; false where its pixels are in a form
// that no writer here takes (RGBA).
bool page_image_of(const torvane_image& image, PageImage& page);

// Fills `row` with the next row, row_size() bytes, and returns how many
// rows from it on are that same row: at least 1 and at most `most` (which
// is at least 1), all of them taken; 0 when the row could not be had.
// Runs are how rows known to be alike, such as a page's rows past the end
// of its file, are written at the cost of one.
using RowRuns = std::function<uint32_t(uint8_t* row, uint32_t most)>;

struct ImageRows {
  PageImage image;
  RowRuns next_rows;

  // Fills `row` with the next row alone; false when it could not be had.
  bool next_row(uint8_t* row) const { return next_rows(row, 1) != 0; }
};

// How writing an image ended.
enum class ImageOutcome { kDone, kReadFailed, kWriteFailed, kLibraryFailed };

}  // namespace torvane
