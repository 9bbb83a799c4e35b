#pragma once

// Writes one PNG image, row by row, through libpng. Two kinds of image:
//
//   ink         1 bit a pixel, grey: a set bit is black and a clear one
//               white, as in PBM; rows are packed, the top bit leftmost
//   palette     8 bits a pixel, each an index into a palette of up to 256
//               colours
//
// Only the rows in flight are held, so the size of a page does not matter.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "target_writer.h"

struct PaletteColour {
  uint8_t red, green, blue;
};

struct PngImage {
  enum class Kind { kInk, kPalette };
  Kind kind = Kind::kInk;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<PaletteColour> palette;  // kPalette only
};

enum class PngOutcome { kDone, kReadFailed, kWriteFailed, kLibraryFailed };

// Fills the next row: for kInk width / 8 bytes (rounded up), for kPalette
// width bytes. False when the row could not be read.
using PngRowSource = std::function<bool(uint8_t* row)>;

// Encodes `image` with the rows `next_row` gives into `out`; the caller
// finishes `out`.
PngOutcome write_png(const PngImage& image, const PngRowSource& next_row, TargetWriter& out);
