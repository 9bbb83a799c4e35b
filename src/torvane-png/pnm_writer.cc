#include "pnm_writer.h"

#include <algorithm>
#include <vector>

namespace torvane {

ImageOutcome write_pnm(const ImageStream& image, TargetWriter& out) {
  const ImageSpec& spec = image.spec;
  const bool ink = spec.kind == ImageSpec::Kind::kInk;
  const char* magic = ink ? "P4" : spec.kind == ImageSpec::Kind::kGrey ? "P5" : "P6";
  std::string header = std::string(magic) + "\n" + std::to_string(spec.width) + " " +
                       std::to_string(spec.height) + "\n" + (ink ? "" : "255\n");
  if (!out.write(reinterpret_cast<const uint8_t*>(header.data()), header.size()))
    return ImageOutcome::kWriteFailed;
  std::vector<uint8_t> row(spec.row_size());
  const size_t written_size =
      spec.kind == ImageSpec::Kind::kPalette ? size_t{spec.width} * 3 : spec.row_size();
  for (uint32_t y = 0; y < spec.height; ++y) {
    if (!image.next_row(row.data())) return ImageOutcome::kReadFailed;
    uint8_t* into = out.reserve(written_size);
    if (into == nullptr) return ImageOutcome::kWriteFailed;
    if (spec.kind == ImageSpec::Kind::kPalette) {
      spec.colours_of(row.data(), into);
    } else {
      std::copy(row.begin(), row.end(), into);
    }
  }
  return ImageOutcome::kDone;
}

std::string pnm_extension(ImageSpec::Kind kind) {
  switch (kind) {
    case ImageSpec::Kind::kInk:
      return ".pbm";
    case ImageSpec::Kind::kGrey:
      return ".pgm";
    case ImageSpec::Kind::kPalette:
    case ImageSpec::Kind::kRgb:
      return ".ppm";
  }
  return ".pnm";
}

}  // namespace torvane
