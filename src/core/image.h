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

  // The bytes of one row.
  size_t row_size() const;
  // The colour of palette index `index`; black for an index past the palette.
  PaletteColour colour(uint8_t index) const {
    return index < palette.size() ? palette[index] : PaletteColour{0, 0, 0};
  }
  // The colours of a row of `width` palette indices, into `rgb`: red,
  // green, blue, 3 bytes a pixel.
  void colours_of(const uint8_t* indices, uint8_t* rgb) const;
};

// Fills the next row, row_size() bytes; false when it could not be read.
using RowSource = std::function<bool(uint8_t* row)>;

// How writing an image ended.
enum class ImageOutcome { kDone, kReadFailed, kWriteFailed, kLibraryFailed };

struct ImageStream {
  ImageSpec spec;
  RowSource next_row;
};

// The image with each pixel repeated `across` times across and `down`
// times down: textures stay exact.
ImageStream enlarged(ImageStream image, uint32_t across, uint32_t down);

// The image scaled down, by area averaging, so that its longer side is
// `longest` pixels; as it is where it already fits. Each output pixel is
// the mean of the source area it covers, partly covered pixels weighed by
// the part: an ordered texture comes out as its grey. Ink becomes grey and
// a palette rgb.
ImageStream shrunk_to_fit(ImageStream image, uint32_t longest);

}  // namespace torvane
