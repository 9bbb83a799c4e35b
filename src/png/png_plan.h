#pragma once

// How an image's pixels go into a PNG (png_writer.h tells the forms): the
// colour type and depth its colours need, the palette of those it uses,
// and each row packed as it goes in.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "page_image.h"

namespace torvane {

// The colour types of a PNG's header that the writer uses.
inline constexpr int kPngGrey = 0;
inline constexpr int kPngTruecolour = 2;
inline constexpr int kPngIndexed = 3;

// How an image's rows go into the PNG.
struct PngPlan {
  int colour_type = kPngGrey;
  int depth = 8;
  bool coded = false;                // rows go in as codes into `palette`
  std::vector<Colour> palette;       // the PNG's palette, when coded
  uint8_t code_of_index[256] = {};   // the code of each palette index or grey level
  bool same_codes = false;           // every index or level the image holds is its code
  std::vector<Colour> rgb_codes;     // truecolour: the colour of each code
};

// The plan for an image of `spec` whose rows, if known, are `pixels`; the
// rows whose byte in `repeats`, where given, is not 0 are the same as the
// row above them, and are passed over.
PngPlan plan_for(const PageImage& spec, const uint8_t* pixels, const uint8_t* repeats = nullptr);

// The coded row of `source` into `out`, through `codes` for truecolour.
void code_row(const PageImage& spec, const PngPlan& plan, const uint8_t* source, uint8_t* codes,
              uint8_t* out);

// The bytes of one row as it goes into the PNG.
size_t packed_row_size(const PageImage& spec, const PngPlan& plan);

}  // namespace torvane
