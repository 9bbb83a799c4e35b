#pragma once

// How a drawn page's file is named, by torvane-png and the viewer alike:
// the picture's name, a "-", the page number zero-padded to the digits of
// the page count, and the extension: "PIC.KRU-01.png" to "PIC.KRU-12.png".

#include <cstdint>
#include <string>

namespace torvane {

// The image for page `page` of `pages` of the picture `input`, with the
// extension `extension`.
std::string page_png_name(const std::string& input, int32_t page, int32_t pages,
                          const std::string& extension = ".png");

}  // namespace torvane
