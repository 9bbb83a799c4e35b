#include "dat_shape.h"

#include <algorithm>

namespace torvane {

namespace {

// With more than one page, a KORU page of three planes must fit the 16-bit
// page stride.
bool plausible(const DatShape& shape) {
  return shape.pages == 1 ||
         3 * int64_t{shape.rows} * shape.row_bytes + 4 <= int64_t{kLargestShapeField};
}

// The widest row the DOS tool handled, in bytes.
constexpr int32_t kDosRowBytes = 40;

std::vector<DatShape> keep(const std::vector<DatShape>& shapes,
                           const std::function<bool(const DatShape&)>& wanted) {
  std::vector<DatShape> kept;
  std::copy_if(shapes.begin(), shapes.end(), std::back_inserter(kept), wanted);
  return kept;
}

// The values of one field that agree with its low byte: low, low + 256, ...
// up to the largest; 0 itself is no value.
template <typename Visit>
void for_each_value(uint8_t low, Visit&& visit) {
  for (int32_t value = low == 0 ? 256 : low; value <= kLargestShapeField; value += 256) {
    if (!visit(value)) return;
  }
}

}  // namespace

uint64_t DatShape::page_bytes() const {
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(rows) *
         static_cast<uint64_t>(row_bytes);
}

std::string shape_text(const DatShape& shape) {
  return std::to_string(shape.pages) + "x" + std::to_string(shape.rows) + "x" +
         std::to_string(shape.row_bytes);
}

std::vector<DatShape> fitting_shapes(const DatShapeBytes& header, uint64_t page_bytes) {
  std::vector<DatShape> fits;
  if (page_bytes == 0) return fits;
  for_each_value(header.pages, [&](int32_t pages) {
    if (page_bytes % static_cast<uint64_t>(pages) != 0) return true;
    const uint64_t page = page_bytes / static_cast<uint64_t>(pages);
    for_each_value(header.row_bytes, [&](int32_t row_bytes) {
      if (row_bytes > 0 && static_cast<uint64_t>(row_bytes) > page) return false;
      if (page % static_cast<uint64_t>(row_bytes) != 0) return true;
      const uint64_t rows = page / static_cast<uint64_t>(row_bytes);
      if (rows <= static_cast<uint64_t>(kLargestShapeField) && rows % 256 == header.rows)
        fits.push_back(DatShape{pages, static_cast<int32_t>(rows), row_bytes});
      return true;
    });
    return true;
  });
  std::sort(fits.begin(), fits.end(), [](const DatShape& a, const DatShape& b) {
    return a.pages != b.pages ? a.pages < b.pages : a.rows < b.rows;
  });
  return fits;
}

ShapeChoice choose_shape(const std::vector<DatShape>& fits, const ShapeRequest& request,
                         const std::function<std::optional<DatShape>()>& koru_beside) {
  ShapeChoice choice;
  std::vector<DatShape> remaining = keep(fits, [&](const DatShape& shape) {
    return (!request.pages || *request.pages == shape.pages) &&
           (!request.rows || *request.rows == shape.rows) &&
           (!request.row_bytes || *request.row_bytes == shape.row_bytes);
  });
  if (remaining.empty()) {
    choice.request_unmatched = !request.empty();
    return choice;
  }
  choice.rule = fits.size() == 1 ? ShapeRule::kOnlyFit : ShapeRule::kAsked;
  if (remaining.size() > 1 && koru_beside) {
    if (const std::optional<DatShape> beside = koru_beside();
        beside && std::find(remaining.begin(), remaining.end(), *beside) != remaining.end()) {
      remaining = {*beside};
      choice.rule = ShapeRule::kKoruBeside;
    }
  }
  if (remaining.size() > 1) choice.rule = ShapeRule::kPlausible;
  // Each rule narrows what is left while it leaves something. A refusal
  // names every fit, the likeliest first: the narrowest set that was
  // reached, then what each rule before it set aside, the last one's first.
  std::vector<std::vector<DatShape>> narrowings = {std::move(remaining)};
  for (auto rule :
       {plausible, +[](const DatShape& shape) { return shape.row_bytes <= kDosRowBytes; }}) {
    if (narrowings.back().size() <= 1) break;
    std::vector<DatShape> narrowed = keep(narrowings.back(), rule);
    if (narrowed.empty()) break;
    narrowings.push_back(std::move(narrowed));
  }
  if (narrowings.back().size() == 1) {
    choice.shape = narrowings.back().front();
    return choice;
  }
  for (auto stage = narrowings.rbegin(); stage != narrowings.rend(); ++stage) {
    for (const DatShape& shape : *stage) {
      if (std::find(choice.candidates.begin(), choice.candidates.end(), shape) ==
          choice.candidates.end())
        choice.candidates.push_back(shape);
    }
  }
  return choice;
}

}  // namespace torvane
