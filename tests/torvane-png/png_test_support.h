#pragma once

// Helpers of the torvane-png tests: decoding with libpng's own decoder, and
// the palettes as documented.

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace torvane {

// The sample pictures that come with the sources.
inline const std::string kSamples = TORVANE_EXAMPLES;

// Runs the built torvane-png in `directory`, standard error captured.
inline BinaryRun run_png(const std::string& directory, const std::vector<std::string>& arguments,
                         BinaryOptions options = {}) {
  options.binary = TORVANE_PNG_BINARY;
  options.capture_errors = true;
  return run_binary(directory, arguments, options);
}

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

struct DecodedPng {
  uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;  // as IHDR has them
  std::vector<Rgb> pixels;             // row by row
};

// Reads a PNG with libpng's own decoder, every pixel as RGB.
inline DecodedPng decode_png_bytes(const Bytes& file, const std::string& name = "the PNG") {
  DecodedPng decoded;
  EXPECT_GE(file.size(), 26u) << name;
  if (file.size() < 26) return decoded;
  decoded.bit_depth = file[24];
  decoded.colour_type = file[25];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << name;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << name;
  decoded.width = image.width;
  decoded.height = image.height;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    decoded.pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
  return decoded;
}

inline DecodedPng decode_png(const std::string& path) {
  return decode_png_bytes(read_file(path), path);
}

// The palettes as documented: bit 0 blue, bit 1 red, bit 2 green, bit 3 bright.
// clang-format off
inline const Rgb kEightColours[8] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF},
    {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF},
};
inline const Rgb kSixteenColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA},
    {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF},
    {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// clang-format on

inline const Rgb kBlack{0, 0, 0}, kWhite{0xFF, 0xFF, 0xFF};

}  // namespace torvane
