#pragma once

// torvane-png's command line, read as GNU getopt_long reads one: options
// and files in any order, "--" ends the options, a long option may be
// abbreviated to any unique prefix and takes its value as "--size=128" or
// "--size 128", a short one as "-o FILE" or "-oFILE". A lone "-" is a file:
// standard input.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bounds.h"

namespace torvane {

enum class ImageFormat { kPng, kPnm };

// What --pages, --rows and --row-bytes ask of a .DAT's shape; each one
// given must agree with the picture.
struct DatShapeOptions {
  std::optional<int32_t> pages;
  std::optional<int32_t> rows;
  std::optional<int32_t> row_bytes;

  bool empty() const { return !pages && !rows && !row_bytes; }
};

// The largest page number, and of each of a shape's fields: a KORU
// header's fields are 16 bits, signed.
constexpr int32_t kLargestPageField = 32767;

struct PngOptions {
  std::vector<std::string> inputs;
  std::optional<std::string> output;      // -o: one page to this file, "-" for standard output
  std::optional<std::string> output_dir;  // --output-dir: every page's file in this directory
  std::optional<int32_t> page;            // --page: the one page to draw
  std::optional<uint32_t> size;           // --size: the longer side at most this, scaled down
  uint32_t scale_x = 1, scale_y = 1;      // --scale K or KxM: pixels repeated
  ImageFormat format = ImageFormat::kPng;
  DatShapeOptions shape;                      // --pages, --rows, --row-bytes: a .DAT's shape
  uint64_t max_pixels = kDefaultPixelBudget;  // --max-pixels: the full-size image's budget, 0 none
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  PngOptions options;
  std::string error;  // what is wrong with the command line, or empty
};

ParsedOptions parse_png_options(const std::vector<std::string>& arguments);

// The text of --help.
std::string png_help_text();

}  // namespace torvane
