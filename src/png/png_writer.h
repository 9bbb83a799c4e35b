#pragma once

// Writes images (page_image.h) as PNG, each in the smallest form that
// holds its pixels exactly:
//
//   ink                          1-bit grey
//   at most 16 colours, of any   indexed colour at 1, 2 or 4 bits, as the
//   kind but ink                 count needs, the palette only the colours
//                                the image uses
//   more colours                 8-bit grey, 8-bit truecolour, or 8-bit
//                                indexed for a palette
//
// An image small enough is held whole: its colours are counted over all of
// it, and its rows, looked at first, are compressed by libdeflate as one,
// filtered or not as png_encoding.h chooses; one whose bytes do not repeat
// is stored where they take every value, or else given short codes alone
// (by zlib), or for a .DAT page libdeflate's fastest level. A larger one goes straight through zlib, a row at a time,
// unfiltered, a palette at the depth its size needs.
//
// That is png_writer.cc, on Linux. On Windows, png_writer-win32.cc encodes
// through Windows' own imaging component instead, in forms of its own that
// hold the same pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/byte_buffer.h"
#include "common/target_writer.h"
#include "page_image.h"

namespace torvane {

class PngWriter {
 public:
  // The largest image, in bytes of its rows, held whole to count its
  // colours: a KORU page of 640 x 26214 pixels, one byte each.
  static constexpr size_t kWholeImageLimit = 16 * 1024 * 1024;

  explicit PngWriter(size_t whole_image_limit = kWholeImageLimit);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Encodes the next image of `image` into `out`; the caller finishes
  // `out`. The memory of one image serves the next.
  ImageOutcome write(const ImageRows& image, TargetWriter& out);

  // The compressors and zlib's memory (on Windows, the imaging factory),
  // kept from one image for the next.
  class Memory;

 private:
  // Writes an image held whole, within whole_image_limit_.
  ImageOutcome write_whole(const ImageRows& image, TargetWriter& out);

  size_t whole_image_limit_;
  std::unique_ptr<Memory> memory_;
  ByteBuffer pixels_{0};        // the image held whole, row after row, then packed
  ByteBuffer filtered_{0};      // its rows filtered
  ByteBuffer trial_{0};         // stretches of its rows laid out each way, and compressed
  ByteBuffer compressed_{0};    // its rows compressed
  std::vector<uint8_t> row_;    // one row as it comes or as it is packed
  std::vector<uint8_t> codes_;  // one row as indices into the PNG's palette
  std::vector<uint8_t> repeats_;  // for each row held whole, 1 where it is the row above again
};

}  // namespace torvane
