#pragma once

// Writes one image (page_image.h) as a raw netpbm image: ink as PBM (P4),
// whose bits are already in .DAT order, a set bit black; grey as PGM (P5);
// a palette and rgb as PPM (P6), with a maximum value of 255. Images
// written one after another to one stream make a multi-image netpbm stream.

#include <string>

#include "common/target_writer.h"
#include "png/page_image.h"

namespace torvane {

ImageOutcome write_pnm(const ImageRows& image, TargetWriter& out);

// The file extension for `pixels`: ".pbm", ".pgm" or ".ppm".
std::string pnm_extension(PageImage::Pixels pixels);

}  // namespace torvane
