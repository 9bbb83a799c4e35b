#pragma once

// Page conversion: each colour plane of a row is ANDed with an ordered
// pattern chosen by the row's number and the results are ORed into one bit
// plane, so every colour reaches the monochrome target as a texture.
//
// Three planes: plane 0 as a checkerboard, plane 1 solid, plane 2 as thin
// diagonal lines. Four planes: planes 0 and 1 as two neighbouring phases of
// the diagonal lines, which share no bit, and planes 2 and 3 as the two
// complementary checkerboard phases; a pixel set in all four comes out set.
//
// The masks work on whole bytes: every byte of a row gets the same mask
// byte, and pixel order within a byte is kept. Rows are counted from 1 and
// the count restarts on every page, so the masks of row r repeat every six
// rows.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/status.h"
#include "common/target_writer.h"

namespace torvane {

// Indexed by row % 2. Row B is row A one row on; the two are complements.
constexpr uint8_t kCheckerMasks[2][2] = {
    {0xAA /* 10101010 */, 0x55 /* 01010101 */},  // A
    {0x55 /* 01010101 */, 0xAA /* 10101010 */},  // B
};

// Indexed by row % 3. Every third bit, moving one bit per row; rows A and B
// share no bit.
constexpr uint8_t kDiagonalMasks[2][3] = {
    {0x49 /* 01001001 */, 0x24 /* 00100100 */, 0x92 /* 10010010 */},  // A
    {0x24 /* 00100100 */, 0x92 /* 10010010 */, 0x49 /* 01001001 */},  // B
};

constexpr int kMaxPlanes = 4;

// The mask for each plane of one row; planes a file does not have get 0.
struct RowMasks {
  uint8_t plane[kMaxPlanes] = {};
};

// The masks of row `row`, counted from 1 within its page.
RowMasks row_masks(bool four_planes, int32_t row);

// The instructions the fold uses: the widest that the processor has (AVX2
// on x86-64 where it has them), or the baseline of its architecture, which
// the tests hold to the same bytes on every processor.
enum class FoldInstructions { kWidest, kBaseline };

// Combines one source row, its planes one after another, `row_bytes` each,
// into `row_bytes` bytes of `out`.
void combine_row(int planes, const uint8_t* row, size_t row_bytes, const RowMasks& masks,
                 uint8_t* out, FoldInstructions instructions = FoldInstructions::kWidest);

// Combines `count` source rows, one after another, the first of them row
// `first_row` of its page (counted from 1), into count * row_bytes bytes of
// `out`: the conversion's own step, a run of rows at a time.
void combine_run(int planes, const uint8_t* rows, size_t row_bytes, size_t count,
                 int32_t first_row, uint8_t* out,
                 FoldInstructions instructions = FoldInstructions::kWidest);

// Called before each page with the page's number and the page count;
// false stops the conversion, with Status::kCancelled.
using PageProgress = std::function<bool(int32_t page, int32_t pages)>;

// Converts every page and appends it to the target. Plane bytes the source
// does not deliver count as zero, and the rows past the source's end go to
// the target as zeros to skip; a negative row_bytes acts as 0, and a
// negative rows or pages converts nothing. A read that fails, or bytes
// borrowed from the source that it could not deliver (SourceReader::error),
// make it Status::kReadFailed.
Status convert_pages(const SourceHeader& header, SourceReader& source, TargetWriter& target,
                     const PageProgress& progress);

}  // namespace torvane
