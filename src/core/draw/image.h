#pragma once

// An image as a stream of rows, which is how torvane-png's pages go from
// the picture to the encoder: only the rows in flight are held, so the size
// of a page does not matter. Four kinds of row:
//
//   ink      1 bit a pixel, packed, the top bit leftmost; a set bit is
//            black and a clear one white, as in PBM and in .DAT pages
//   palette  1 byte a pixel, an index into `palette`
//   grey     1 byte a pixel, 0 black to 255 white
//   rgb      3 bytes a pixel: red, green, blue

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace torvane {

struct PaletteColour {
  uint8_t red, green, blue;
};

struct ImageSpec {
  enum class Kind { kInk, kPalette, kGrey, kRgb };
  Kind kind = Kind::kInk;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<PaletteColour> palette;  // kPalette only

  // Bytes per row: 8 pixels per byte for ink, rounded up; 3 bytes per
  // pixel for RGB; 1 otherwise.
  size_t row_size() const;
  // The colour of palette index `index`; black for an index past the palette.
  PaletteColour colour(uint8_t index) const {
    return index < palette.size() ? palette[index] : PaletteColour{0, 0, 0};
  }
  // The colours of a row of `width` palette indices, into `rgb`: red,
  // green, blue, 3 bytes a pixel.
  void colours_of(const uint8_t* indices, uint8_t* rgb) const;
};

// Fills `row` with the next row, row_size() bytes, and returns how many
// rows from it on are that same row: at least 1 and at most `most` (which is
// at least 1), all of them taken; 0 when the row could not be read. Runs are
// how rows known to be alike, such as a page's rows past the end of its
// file, go through the scaler at the cost of one row.
using RowRunSource = std::function<uint32_t(uint8_t* row, uint32_t most)>;

// The rows of an image, top first. A stream may hold several images of one
// spec, one after another (the pages of one picture): once `height` rows
// are taken, the next is the first row of the next image. Built once for
// all of them, a stream keeps its buffers and its scaling weights.
struct ImageStream {
  ImageSpec spec;
  RowRunSource next_rows;

  // Fills `row` with the next row alone; false when it could not be read.
  bool next_row(uint8_t* row) const { return next_rows(row, 1) != 0; }
};

// The image with each pixel repeated `across` times across and `down`
// times down: textures stay exact. A run of source rows stays one run.
ImageStream enlarged(ImageStream image, uint32_t across, uint32_t down);

// The image scaled down, by area averaging, so that its longer side is
// `longest` pixels; as it is where it already fits. Each output pixel is
// the mean of the source area it covers, partly covered pixels weighed by
// the part: an ordered texture comes out as its grey. Ink becomes grey and
// a palette rgb. The weights are worked out once for the stream, and each
// run of source rows is reduced across once, so the cost grows with the
// runs the source gives and the output's size, not with the source's height.
ImageStream shrunk_to_fit(ImageStream image, uint32_t longest);

}  // namespace torvane
