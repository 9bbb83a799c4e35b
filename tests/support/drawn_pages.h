#pragma once

// Pages as the built torvane-png draws them, which the Qt front ends'
// tests (the image plugin, Okular's generator) hold their images to. A
// test that uses these defines TORVANE_PNG_BINARY, the program to run.

#include <ostream>
#include <string>

#include "fakes.h"

namespace torvane {

// An image as red, green, blue bytes, row by row.
struct Rgb {
  int width = 0, height = 0;
  Bytes pixels;
  bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& rgb, std::ostream* out);

// A netpbm image as torvane-png writes it: P6 (RGB) or P4 (ink, set is black).
Rgb rgb_of_netpbm(const std::string& text);

// Page `page` (from 1) of `path` as the built torvane-png draws it, with
// `--size size` where that is above 0; an empty image, with the failure
// recorded, where torvane-png fails.
Rgb torvane_png_page(const std::string& path, int page, int size = 0);

}  // namespace torvane
