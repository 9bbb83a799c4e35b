#pragma once

// The shape of a .DAT picture: how many pages, rows a page and bytes a row.
//
// The .DAT header keeps only the low byte of each, so a shape is known from
// the header and the number of bytes of pages the file holds: any pages,
// rows and row_bytes, each from 1 to 32767, that agree with the header's
// bytes modulo 256 and whose product is the page bytes. Usually exactly one
// fits. Where several do, the choice is made in this order:
//
//   1. the options (--pages, --rows, --row-bytes), each of which must agree
//      with the header and the size;
//   2. the KORU picture the .DAT was made from, when it lies beside it and
//      its header's low bytes agree;
//   3. the one fit; else the plausible fits, those a KORU file can hold:
//      with more than one page, a page of three planes must fit the 16-bit
//      page stride (3 * rows * row_bytes + 4 <= 32767); else those of them
//      with rows of at most 40 bytes, the widest the DOS tool handled.
//
// A shape that no rule picks is never drawn.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

struct DatShape {
  int32_t pages = 0;
  int32_t rows = 0;
  int32_t row_bytes = 0;

  bool operator==(const DatShape&) const = default;
  uint64_t page_bytes() const;  // pages * rows * row_bytes
};

// "PAGESxROWSxROW_BYTES".
std::string shape_text(const DatShape& shape);

// The low bytes that the header keeps.
struct DatShapeBytes {
  uint8_t pages = 0;
  uint8_t rows = 0;
  uint8_t row_bytes = 0;
};

constexpr int32_t kLargestShapeField = 32767;

// Every shape that agrees with `header` and makes `page_bytes`, ordered by
// pages, then rows.
std::vector<DatShape> fitting_shapes(const DatShapeBytes& header, uint64_t page_bytes);

// What the user asked for; each one given must agree with the picture.
struct ShapeRequest {
  std::optional<int32_t> pages;
  std::optional<int32_t> rows;
  std::optional<int32_t> row_bytes;

  bool empty() const { return !pages && !rows && !row_bytes; }
};

// Which rule picked the shape.
enum class ShapeRule {
  kOnlyFit,     // one shape fits
  kAsked,       // the options left one
  kKoruBeside,  // the KORU picture beside agreed with one
  kPlausible,   // one was plausible, or had rows of at most 40 bytes
};

struct ShapeChoice {
  std::optional<DatShape> shape;  // the one a rule picked
  ShapeRule rule = ShapeRule::kOnlyFit;
  // Without a pick: every fit that agrees with the request, those the
  // rules leave first, or none when the request matched no fit.
  std::vector<DatShape> candidates;
  bool request_unmatched = false;  // the request agrees with no fit
};

// Picks the shape from `fits` by the rules above. `koru_beside` gives the
// shape of the KORU picture beside the .DAT, if there is one; it is asked
// only when the fits leave a choice.
ShapeChoice choose_shape(const std::vector<DatShape>& fits, const ShapeRequest& request,
                         const std::function<std::optional<DatShape>()>& koru_beside);

}  // namespace torvane
