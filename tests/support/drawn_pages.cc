/*
 * Runs the built program to draw one page as netpbm on its standard output, then unpacks that
 * output into an Rgb that tests compare whole. Ink bitmaps and colour images both end as three
 * bytes a pixel.
 */
#include "drawn_pages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "processes.h"

namespace torvane {

void PrintTo(const Rgb& rgb, std::ostream* out) {
  *out << rgb.width << " x " << rgb.height << " (" << rgb.pixels.size() << " bytes)";
}

Rgb rgb_of_netpbm(const std::string& text) {
  Rgb rgb;
  size_t at = 0;
  // Each call moves the shared `at` just past the digits it read; std::stoi throws where there are
  // none.
  auto number = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    const int value = std::stoi(text.substr(at, end - at));
    at = end;
    return value;
  };
  const std::string magic = text.substr(0, 2);
  at = 2;
  rgb.width = number();
  rgb.height = number();
  if (magic == "P6") number();  // the maximum, 255
  // A single step, not a skip over white space, since a first pixel byte of 0x20 would be lost.
  ++at;                         // the one white space before the pixels
  if (magic == "P6") {
    rgb.pixels.assign(text.begin() + static_cast<long>(at), text.end());
  } else {
    // Rows are padded to whole bytes: 9 pixels take 2.
    const size_t row_size = (static_cast<size_t>(rgb.width) + 7) / 8;
    for (int y = 0; y < rgb.height; ++y) {
      for (int x = 0; x < rgb.width; ++x) {
        const auto byte = static_cast<uint8_t>(text[at + y * row_size + x / 8]);
        // The leftmost pixel is the high bit: x = 10 shifts byte 1 by 5.
        const uint8_t value = (byte >> (7 - x % 8)) & 1 ? 0 : 255;
        rgb.pixels.insert(rgb.pixels.end(), {value, value, value});
      }
    }
  }
  return rgb;
}

Rgb torvane_png_page(const std::string& path, int page, int size) {
  std::vector<std::string> arguments = {"--format", "pnm",    "-o",
                                        "-",        "--page", std::to_string(page)};
  if (size > 0) arguments.insert(arguments.end(), {"--size", std::to_string(size)});
  arguments.push_back(path);
  const BinaryRun run =
      run_binary(".", arguments, {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
  EXPECT_EQ(run.status, 0) << path << " page " << page << ": " << run.errors;
  return run.status == 0 ? rgb_of_netpbm(run.output) : Rgb{};
}

}  // namespace torvane
