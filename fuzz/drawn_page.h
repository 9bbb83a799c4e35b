#pragma once

// Page 1 as the C library draws it, which the fuzzers of the library and of
// the front ends over it hold their images to.

#include <torvane/torvane.h>

#include <cstddef>
#include <vector>

namespace torvane {

struct Drawn {
  torvane_status status = TORVANE_OK;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Page 1 of `picture`, its longer side at most `longest_side` (0: full size).
inline Drawn draw(torvane_picture* picture, int longest_side) {
  Drawn drawn;
  drawn.status = torvane_page_size(picture, 1, longest_side, &drawn.width, &drawn.height);
  if (drawn.status != TORVANE_OK) return drawn;
  drawn.rgb.resize(static_cast<size_t>(drawn.width) * static_cast<size_t>(drawn.height) * 3);
  drawn.status = torvane_draw_page_rgb(picture, 1, longest_side, drawn.rgb.data(),
                                       static_cast<size_t>(drawn.width) * 3);
  return drawn;
}

}  // namespace torvane
