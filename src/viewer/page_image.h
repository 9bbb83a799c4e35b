#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvane::viewer {

// A page drawn, ready for cairo: one 0x00RRGGBB word a pixel (CAIRO_FORMAT_RGB24),
// rows `width` words apart.
struct PageImage {
  int width = 0;
  int height = 0;
  bool scaled_down = false;  // too large for one surface, so drawn smaller
  std::vector<uint32_t> pixels;

  size_t bytes() const { return pixels.size() * sizeof(uint32_t); }
};

}  // namespace torvane::viewer
