#pragma once

// The thumbnail of a picture as Explorer takes it: page 1 drawn through the
// public C library with its longer side at most a given size, exactly the
// pixels of `torvane-png --size`, as 32-bit blue, green, red, alpha pixels,
// top row first, alpha 255. Nothing here knows of COM: the provider hands
// over a reader of its stream and puts the pixels in a bitmap.

#include <torvane/torvane.h>

#include <cstdint>
#include <vector>

namespace torvane {

struct Thumbnail {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;  // width * 4 bytes a row, top row first
};

// Draws page 1 of the picture of `size` bytes that `read_at` reads, with
// its longer side at most `longest_side` (> 0), into `thumbnail`. Reads the
// file only as far as its first page needs; returns TORVANE_OK or why not.
torvane_status draw_thumbnail(uint64_t size, torvane_read_at read_at, void* user,
                              int longest_side, Thumbnail& thumbnail);

}  // namespace torvane
