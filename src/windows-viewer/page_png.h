#pragma once

// A page drawn, as the bytes of a PNG file, encoded by Windows' own imaging
// component (WIC) in 24-bit colour, which holds every page's pixels.

#include <cstdint>
#include <vector>

#include "page_image.h"

namespace torvane::viewer {

// False where WIC could not encode it.
bool encode_png(const PageImage& page, std::vector<uint8_t>& png);

}  // namespace torvane::viewer
