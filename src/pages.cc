/*
 * Merges the three or four planes of each source row into one masked row and writes the pages in
 * order. convert_pages builds the six mask sets once, seeks to each page, takes a row with all its
 * planes, and has combine_row fill memory reserved in the target. The first failed read or write
 * ends the work, with earlier rows already in the target's hands.
 */
#include "pages.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Row r's masks depend on r % 2 and r % 3 only, so on r % 6.
constexpr int kMaskCycle = 6;

std::array<RowMasks, kMaskCycle> mask_cycle(bool four_planes) {
  std::array<RowMasks, kMaskCycle> cycle;
  for (int phase = 0; phase < kMaskCycle; ++phase) cycle[phase] = row_masks(four_planes, phase);
  return cycle;
}

// Kept separate so each loop has a fixed plane count and vectorizes.
void combine_three(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, size_t n,
                   const RowMasks& m, uint8_t* out) {
  // Writes through out cannot change these local copies, so the compiler need not reload the masks
  // for each byte.
  const uint8_t m0 = m.plane[0], m1 = m.plane[1], m2 = m.plane[2];
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>((p0[i] & m0) | (p1[i] & m1) | (p2[i] & m2));
}

void combine_four(const uint8_t* p0, const uint8_t* p1, const uint8_t* p2, const uint8_t* p3,
                  size_t n, const RowMasks& m, uint8_t* out) {
  const uint8_t m0 = m.plane[0], m1 = m.plane[1], m2 = m.plane[2], m3 = m.plane[3];
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>((p0[i] & m0) | (p1[i] & m1) | (p2[i] & m2) | (p3[i] & m3));
}

}  // namespace

// row must not be negative, since a negative remainder would index before the mask tables. Row 5
// gives r2 = 1 and r3 = 2.
RowMasks row_masks(bool four_planes, int32_t row) {
  const int r2 = row % 2;
  const int r3 = row % 3;
  RowMasks masks;
  if (four_planes) {
    masks.plane[0] = kDiagonalMasks[0][r3];
    masks.plane[1] = kDiagonalMasks[1][r3];
    masks.plane[2] = kCheckerMasks[0][r2];
    masks.plane[3] = kCheckerMasks[1][r2];
  } else {
    masks.plane[0] = kCheckerMasks[0][r2];
    masks.plane[1] = 0xFF;  // 11111111: plane 1 passes whole
    masks.plane[2] = kDiagonalMasks[0][r3];
  }
  return masks;
}

void combine_row(int planes, const uint8_t* row, size_t row_bytes, const RowMasks& masks,
                 uint8_t* out) {
  if (planes == 4) {
    combine_four(row, row + row_bytes, row + 2 * row_bytes, row + 3 * row_bytes, row_bytes, masks,
                 out);
  } else {
    combine_three(row, row + row_bytes, row + 2 * row_bytes, row_bytes, masks, out);
  }
}

Outcome convert_pages(const SourceHeader& header, SourceReader& source, TargetWriter& target,
                      const PageProgress& progress) {
  const int planes = plane_count(header);
  // A negative row_bytes becomes 0; cast as it is, it would turn into a huge size.
  const size_t row_bytes = static_cast<size_t>(std::max<int16_t>(header.row_bytes, 0));
  const size_t row_length = static_cast<size_t>(planes) * row_bytes;
  const std::array<RowMasks, kMaskCycle> cycle = mask_cycle(has_four_planes(header));
  // Where a row straddles the read buffer's edge or the source's end.
  std::vector<uint8_t> scratch(row_length);

  for (int32_t page = 1; page <= header.pages; ++page) {
    progress(page, header.pages);
    source.seek(page_offset(header, page));
    // Rows of no bytes read nothing and write nothing.
    if (row_bytes == 0) continue;
    for (int32_t row = 1; row <= header.rows; ++row) {
      SourceReader::Taken planes_of_row = source.take(row_length, scratch.data());
      // Only a null pointer counts as failure; a row cut by the source's end is still combined.
      if (planes_of_row.bytes == nullptr) return Outcome::kReadFailed;
      uint8_t* out = target.reserve(row_bytes);
      if (out == nullptr) return Outcome::kWriteFailed;
      // Rows count from 1, so row 7 uses cycle[1]: 7 and 1 leave the same remainders by 2 and by
      // 3.
      combine_row(planes, planes_of_row.bytes, row_bytes, cycle[row % kMaskCycle], out);
    }
  }
  return Outcome::kDone;
}
