/*
 * Sends a short text header and then the pixel rows, top to bottom, into space reserved in the
 * writer. One row at a time passes through a scratch buffer, and the first failed read or write
 * ends the run with its own outcome.
 */
#include "pnm_writer.h"

#include <algorithm>
#include <vector>

namespace torvane {

ImageOutcome write_pnm(const ImageRows& image, TargetWriter& out) {
  using Pixels = PageImage::Pixels;
  const PageImage& spec = image.image;
  const bool ink = spec.pixels == Pixels::kInk;
  const char* magic = ink ? "P4" : spec.pixels == Pixels::kGrey ? "P5" : "P6";
  // P4 carries no maximum value: a 16 by 2 grey page starts "P5\n16 2\n255\n", an ink one "P4\n16
  // 2\n".
  std::string header = std::string(magic) + "\n" + std::to_string(spec.width) + " " +
                       std::to_string(spec.height) + "\n" + (ink ? "" : "255\n");
  if (!out.write(reinterpret_cast<const uint8_t*>(header.data()), header.size()))
    return ImageOutcome::kWriteFailed;
  std::vector<uint8_t> row(spec.row_size());
  // An indexed row grows to three bytes a pixel: 100 pixels take 300.
  const size_t written_size =
      spec.pixels == Pixels::kIndexed ? size_t{spec.width} * 3 : spec.row_size();
  for (uint32_t y = 0; y < spec.height; ++y) {
    if (!image.next_row(row.data())) return ImageOutcome::kReadFailed;
    uint8_t* into = out.reserve(written_size);
    if (into == nullptr) return ImageOutcome::kWriteFailed;
    if (spec.pixels == Pixels::kIndexed) {
      spec.colours_of(row.data(), into);
    } else {
      std::copy(row.begin(), row.end(), into);
    }
  }
  return ImageOutcome::kDone;
}

std::string pnm_extension(PageImage::Pixels pixels) {
  switch (pixels) {
    case PageImage::Pixels::kInk:
      return ".pbm";
    case PageImage::Pixels::kGrey:
      return ".pgm";
    case PageImage::Pixels::kIndexed:
    case PageImage::Pixels::kRgb:
      return ".ppm";
  }
  return ".pnm";
}

}  // namespace torvane
