#pragma once

// Writes one image (image.h) as a PNG, row by row, through libpng: ink as
// 1-bit grey, a palette as 8-bit indexed colour, grey as 8-bit grey and rgb
// as 8-bit truecolour.

#include "../core/image.h"
#include "../core/target_writer.h"

namespace torvane {

// Encodes `image` into `out`; the caller finishes `out`.
ImageOutcome write_png(const ImageStream& image, TargetWriter& out);

}  // namespace torvane
