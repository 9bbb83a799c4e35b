#include "pages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace torvane {

namespace {

// Row r's masks depend on r % 2 and r % 3 only, so on r % 6.
constexpr int kMaskCycle = 6;

// The row kernels. Each output byte is an OR of its plane bytes, each ANDed
// with its row's mask. A row is worked in blocks of 16 or 8 bytes. The last
// block of a row is moved back to end at the row's end, so it overlaps the
// one before it: rewriting an output byte with the same value is harmless,
// since the output never overlaps the input. Rows of fewer than 8 bytes go
// a byte at a time.
#if defined(__GNUC__) || defined(__clang__)
// GCC's and clang's vector extension, the one part of the core that is not
// standard C++: the blocks stay in vector registers (SSE2 on x86-64, NEON
// on ARM; plain integers elsewhere).
typedef uint8_t Block16 __attribute__((vector_size(16)));
typedef uint8_t Block8 __attribute__((vector_size(8)));
#else
// Other compilers get the same blocks in standard C++, a byte at a time.
template <size_t N>
struct PlainBlock {
  uint8_t bytes[N];
  uint8_t operator[](size_t i) const { return bytes[i]; }
  // Every byte of the block plus `value`, as the extension adds a scalar.
  friend PlainBlock operator+(PlainBlock block, uint8_t value) {
    for (uint8_t& byte : block.bytes) byte = static_cast<uint8_t>(byte + value);
    return block;
  }
  friend PlainBlock operator&(PlainBlock block, const PlainBlock& mask) {
    for (size_t i = 0; i < N; ++i) block.bytes[i] &= mask.bytes[i];
    return block;
  }
  PlainBlock& operator|=(const PlainBlock& other) {
    for (size_t i = 0; i < N; ++i) bytes[i] |= other.bytes[i];
    return *this;
  }
};
using Block16 = PlainBlock<16>;
using Block8 = PlainBlock<8>;
#endif

// Asks the processor to fetch the row that lies kPrefetchAhead bytes past
// `row`, a cache line at a time. Its own prefetcher stops at each 4 KiB
// page, even within a large one; asked ahead, the fold on 256 MB from the
// page cache took 7 to 8% less time (8 KiB ahead; 4 and 16 KiB gave 5 to 6%).
// A line past the source's mapping is not fetched, and nothing faults.
constexpr size_t kPrefetchAhead = 8 * 1024;
constexpr size_t kCacheLine = 64;

inline void prefetch_ahead(const uint8_t* row, size_t row_length) {
#if defined(__GNUC__) || defined(__clang__)
  for (size_t line = 0; line < row_length; line += kCacheLine)
    __builtin_prefetch(row + kPrefetchAhead + line);
#else
  (void)row;
  (void)row_length;
#endif
}

// A row's masks, each repeated across a block.
struct BlockMasks {
  Block16 plane[kMaxPlanes] = {};
};

BlockMasks block_masks(const RowMasks& masks) {
  BlockMasks wide;
  for (int plane = 0; plane < kMaxPlanes; ++plane)
    wide.plane[plane] = Block16{} + masks.plane[plane];
  return wide;
}

template <typename Block>
inline Block load_block(const uint8_t* bytes) {
  Block block;
  std::memcpy(&block, bytes, sizeof block);
  return block;
}

// Combines every block of a row, with `plane_masks` the masks as Blocks.
template <typename Block, int Planes>
inline void combine_in_blocks(const uint8_t* row, size_t row_bytes, const Block* plane_masks,
                              uint8_t* out) {
  constexpr size_t kSize = sizeof(Block);
  auto combine_at = [&](size_t at) {
    Block combined = load_block<Block>(row + at) & plane_masks[0];
    for (int plane = 1; plane < Planes; ++plane)
      combined |= load_block<Block>(row + plane * row_bytes + at) & plane_masks[plane];
    std::memcpy(out + at, &combined, kSize);
  };
  size_t at = 0;
  for (; at + kSize <= row_bytes; at += kSize) combine_at(at);
  if (at < row_bytes) combine_at(row_bytes - kSize);
}

template <int Planes>
inline void combine_planes(const uint8_t* row, size_t row_bytes, const BlockMasks& masks,
                           uint8_t* out) {
  if (row_bytes >= sizeof(Block16)) {
    combine_in_blocks<Block16, Planes>(row, row_bytes, masks.plane, out);
  } else if (row_bytes >= sizeof(Block8)) {
    Block8 halves[Planes];
    for (int plane = 0; plane < Planes; ++plane) halves[plane] = Block8{} + masks.plane[plane][0];
    combine_in_blocks<Block8, Planes>(row, row_bytes, halves, out);
  } else {
    for (size_t i = 0; i < row_bytes; ++i) {
      uint8_t combined = 0;
      for (int plane = 0; plane < Planes; ++plane)
        combined |= static_cast<uint8_t>(row[plane * row_bytes + i] & masks.plane[plane][0]);
      out[i] = combined;
    }
  }
}

// Combines `count` consecutive rows, the first of them with masks
// cycle[phase], into count * row_bytes bytes of `out`.
template <int Planes>
void combine_rows(const uint8_t* rows, size_t row_bytes, size_t count,
                  const std::array<BlockMasks, kMaskCycle>& cycle, int phase, uint8_t* out) {
  const size_t row_length = Planes * row_bytes;
  for (size_t i = 0; i < count; ++i) {
    prefetch_ahead(rows + i * row_length, row_length);
    combine_planes<Planes>(rows + i * row_length, row_bytes, cycle[phase], out + i * row_bytes);
    if (++phase == kMaskCycle) phase = 0;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TORVANE_FOLD_AVX2 1
// The same rows in blocks of 32 bytes, where the processor has AVX2: half
// the blocks of the baseline's 16 for the common 40-byte rows, the last
// block again moved back to end at the row's end. Rows shorter than a
// block go the baseline way.
typedef uint8_t Block32 __attribute__((vector_size(32)));

template <int Planes>
__attribute__((target("avx2"))) void combine_rows_avx2(
    const uint8_t* rows, size_t row_bytes, size_t count,
    const std::array<BlockMasks, kMaskCycle>& cycle, int phase, uint8_t* out) {
  constexpr size_t kSize = sizeof(Block32);
  if (row_bytes < kSize) {
    combine_rows<Planes>(rows, row_bytes, count, cycle, phase, out);
    return;
  }
  // Blocks are moved with memcpy, never passed to a function: a 32-byte
  // vector would be passed differently where AVX is not enabled.
  Block32 wide[kMaskCycle][Planes];
  for (int cycle_phase = 0; cycle_phase < kMaskCycle; ++cycle_phase)
    for (int plane = 0; plane < Planes; ++plane)
      wide[cycle_phase][plane] = Block32{} + cycle[cycle_phase].plane[plane][0];
  const size_t row_length = Planes * row_bytes;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* row = rows + i * row_length;
    uint8_t* to = out + i * row_bytes;
    prefetch_ahead(row, row_length);
    for (size_t at = 0; at < row_bytes; at += kSize) {
      if (at + kSize > row_bytes) at = row_bytes - kSize;
      Block32 combined, plane_block;
      std::memcpy(&combined, row + at, kSize);
      combined &= wide[phase][0];
      for (int plane = 1; plane < Planes; ++plane) {
        std::memcpy(&plane_block, row + plane * row_bytes + at, kSize);
        combined |= plane_block & wide[phase][plane];
      }
      std::memcpy(to + at, &combined, kSize);
    }
    if (++phase == kMaskCycle) phase = 0;
  }
}

#endif

void combine_rows(int planes, const uint8_t* rows, size_t row_bytes, size_t count,
                  const std::array<BlockMasks, kMaskCycle>& cycle, int phase, uint8_t* out,
                  FoldInstructions instructions = FoldInstructions::kWidest) {
#ifdef TORVANE_FOLD_AVX2
  // Asked of the processor once.
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2 && instructions == FoldInstructions::kWidest) {
    if (planes == 4) {
      combine_rows_avx2<4>(rows, row_bytes, count, cycle, phase, out);
    } else {
      combine_rows_avx2<3>(rows, row_bytes, count, cycle, phase, out);
    }
    return;
  }
#endif
  (void)instructions;
  if (planes == 4) {
    combine_rows<4>(rows, row_bytes, count, cycle, phase, out);
  } else {
    combine_rows<3>(rows, row_bytes, count, cycle, phase, out);
  }
}

}  // namespace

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
                 uint8_t* out, FoldInstructions instructions) {
  std::array<BlockMasks, kMaskCycle> cycle;
  cycle[0] = block_masks(masks);
  combine_rows(planes, row, row_bytes, 1, cycle, 0, out, instructions);
}

// The masks of each phase of the cycle.
std::array<BlockMasks, kMaskCycle> mask_cycle(bool four_planes) {
  std::array<BlockMasks, kMaskCycle> cycle;
  for (int phase = 0; phase < kMaskCycle; ++phase)
    cycle[phase] = block_masks(row_masks(four_planes, phase));
  return cycle;
}

void combine_run(int planes, const uint8_t* rows, size_t row_bytes, size_t count,
                 int32_t first_row, uint8_t* out, FoldInstructions instructions) {
  combine_rows(planes, rows, row_bytes, count, mask_cycle(planes == 4), first_row % kMaskCycle,
               out, instructions);
}

Status convert_pages(const SourceHeader& header, SourceReader& source, TargetWriter& target,
                     const PageProgress& progress) {
  const int planes = plane_count(header);
  const size_t row_bytes = static_cast<size_t>(std::max<int16_t>(header.row_bytes, 0));
  const size_t row_length = static_cast<size_t>(planes) * row_bytes;
  const std::array<BlockMasks, kMaskCycle> cycle = mask_cycle(has_four_planes(header));
  // Where a row runs past the source's end, or is longer than the buffer.
  std::vector<uint8_t> scratch(row_length);
  // Rows are converted straight out of the read buffer or the borrowed
  // block, as many at a time as lie whole in it and fit the write buffer.
  const size_t rows_per_write =
      std::max<size_t>(1, target.capacity() / std::max<size_t>(row_bytes, 1));

  for (int32_t page = 1; page <= header.pages; ++page) {
    if (!progress(page, header.pages)) return Status::kCancelled;
    source.seek(page_offset(header, page));
    // Rows of no bytes read nothing and write nothing.
    if (row_bytes == 0) continue;
    for (int32_t row = 1; row <= header.rows;) {
      SourceReader::Window window = source.window(row_length);
      if (window.bytes == nullptr) return Status::kReadFailed;
      // The source has ended: this row and the rest of the page are zeros,
      // which the target may leave as a hole.
      if (window.size == 0) {
        if (!target.skip_zeros(static_cast<uint64_t>(header.rows - row + 1) * row_bytes))
          return Status::kWriteFailed;
        break;
      }
      size_t count = std::min(
          {window.size / row_length, static_cast<size_t>(header.rows - row + 1), rows_per_write});
      const uint8_t* rows = window.bytes;
      if (count == 0) {
        SourceReader::Taken taken = source.take(row_length, scratch.data());
        if (taken.bytes == nullptr) return Status::kReadFailed;
        rows = taken.bytes;
        count = 1;
        // The source ends inside plane 0: past the bytes it delivered, the
        // row is zeros, which may be a hole as the rows after it are.
        if (taken.delivered < row_bytes) {
          uint8_t* out = target.reserve(taken.delivered);
          if (out == nullptr) return Status::kWriteFailed;
          for (size_t i = 0; i < taken.delivered; ++i)
            out[i] = static_cast<uint8_t>(rows[i] & cycle[row % kMaskCycle].plane[0][0]);
          if (!target.skip_zeros(row_bytes - taken.delivered)) return Status::kWriteFailed;
          ++row;
          continue;
        }
      } else {
        source.skip(count * row_length);
      }
      uint8_t* out = target.reserve(count * row_bytes);
      if (out == nullptr) return Status::kWriteFailed;
      combine_rows(planes, rows, row_bytes, count, cycle, row % kMaskCycle, out);
      row += static_cast<int32_t>(count);
    }
  }
  // Borrowed bytes that the source could not deliver were converted as zeros.
  return source.error() == 0 ? Status::kOk : Status::kReadFailed;
}

}  // namespace torvane
