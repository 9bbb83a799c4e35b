#include "png_encoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace torvane {

namespace {

// What deflate could make of a sample of `rows`, the first bytes of four
// quarters (a small image whole), so that a page noisy at its top alone
// is not taken for noise. Measured, not compressed: a trial deflate of
// 16 KB cost three times the stored page that it chose.
struct Sample {
  bool repeats = false;  // 3% of its bytes, or 256, in runs of 4 or more seen before
  size_t size = 0;
  bool flat = false;     // where none repeat: every value about as common in each stretch
};

// The base-2 logarithm of `n`, at least 1, to within two millionths: its
// whole part from its highest bit, the rest from the series of atanh.
// Computed here, so that torvane-png needs no libm, which costs its
// start-up more than these few lines.
double log2_of(size_t n) {
  const int whole = static_cast<int>(std::bit_width(n)) - 1;
  const double m = static_cast<double>(n) / static_cast<double>(size_t{1} << whole);  // [1, 2)
  const double t = (m - 1) / (m + 1), t2 = t * t;
  const double ln = 2 * t * (1 + t2 * (1.0 / 3 + t2 * (1.0 / 5 + t2 * (1.0 / 7 + t2 / 9))));
  return whole + ln * 1.4426950408889634;  // 1 / ln 2
}

// Whether the `size` bytes at `bytes` take every value about as often, so
// that no code is shorter than 8 bits by much: more than kFlatBits a byte,
// coded alone by how often each value comes.
bool flat(const uint8_t* bytes, size_t size) {
  if (size == 0) return false;
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; ++i) ++counts[bytes[i]];
  double sum = 0;
  for (uint32_t count : counts)
    if (count > 1) sum += count * log2_of(count);
  return log2_of(size) - sum / static_cast<double>(size) > kFlatBits;
}

uint32_t read_32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

Sample sample_of(const uint8_t* rows, size_t size) {
  constexpr size_t kQuarter = 4096;
  // Stretches that overlapped would match themselves.
  const size_t stretches = size >= 4 * kQuarter ? 4 : 1;
  const size_t stretch = stretches == 4 ? kQuarter : size;
  Sample sample;
  sample.size = stretches * stretch;
  // Enough repeats ends the search: most images have them in their first
  // bytes, and pay little for the look. Noise never has 256 bytes of them.
  const size_t enough = std::min<size_t>(sample.size * 3 / 100, 256);
  size_t matched = 0;
  // The last place of each hashed 4 bytes, as deflate's own table keeps
  // it: the place in the sample plus one, 0 for none.
  constexpr int kHashBits = 10;
  std::array<uint32_t, 1 << kHashBits> last{};
  for (size_t k = 0; k < stretches; ++k) {
    const uint8_t* start = rows + size / stretches * k;
    const uint32_t offset = static_cast<uint32_t>(k * stretch);
    for (size_t i = 0; i + 4 <= stretch;) {
      const uint32_t word = read_32(start + i);
      const uint32_t hash = word * 2654435761u >> (32 - kHashBits);
      const uint32_t seen = last[hash];
      last[hash] = offset + static_cast<uint32_t>(i) + 1;
      // Only matches within this stretch: the place is where it began.
      if (seen > offset && read_32(start + (seen - 1 - offset)) == word) {
        const uint8_t* from = start + (seen - 1 - offset);
        size_t length = 4;
        while (i + length < stretch && from[length] == start[i + length]) ++length;
        matched += length;
        if (matched > enough) {
          sample.repeats = true;
          return sample;
        }
        i += length;
      } else {
        ++i;
      }
    }
  }
  sample.flat = true;
  for (size_t k = 0; k < stretches; ++k)
    sample.flat = sample.flat && flat(rows + size / stretches * k, stretch);
  return sample;
}

}  // namespace

Encoding encoding_for_size(size_t size, PageImage::Pixels pixels) {
  Encoding encoding;
  if (size >= kLargeImage) {
    encoding.level = kLargeCompressionLevel;
    encoding.memory_level =
        pixels == PageImage::Pixels::kInk ? kLargeInkMemoryLevel : kLargeCompressionMemoryLevel;
    encoding.strategy = Z_FILTERED;
  }
  return encoding;
}

Encoding encoding_for(const uint8_t* rows, size_t size, PageImage::Pixels pixels, bool indexed) {
  Encoding encoding;
  encoding.deflater = Encoding::Deflater::kLibdeflate;
  const bool large = size >= kLargeImage;
  const bool ink = pixels == PageImage::Pixels::kInk;
  encoding.level = ink && size >= kLargeInk ? kLargeInkLibdeflateLevel
                   : large                  ? kLargeLibdeflateLevel
                                            : kSmallLibdeflateLevel;
  encoding.row_filters = indexed && large;
  if (ink && size >= kLargeInk) encoding.second_level = kSecondInkLibdeflateLevel;
  const Sample sample = sample_of(rows, size);
  if (sample.size > 0 && !sample.repeats) {
    encoding.row_filters = false;
    encoding.second_level = -1;
    // A .DAT page of noise still holds the short runs of its textures,
    // which libdeflate's fastest level finds.
    if (ink) {
      encoding.level = kNoiseInkLibdeflateLevel;
      return encoding;
    }
    // Stored where short codes would save nothing either: zlib took as
    // long to find that as to code the rows.
    if (sample.flat) {
      encoding.level = 0;
      return encoding;
    }
    // Where under 3% of the bytes repeat, deflate's matches save no more:
    // short codes alone, which zlib stores instead where they save nothing.
    encoding.deflater = Encoding::Deflater::kZlib;
    encoding.level = kSmallCompressionLevel;
    encoding.memory_level = kSmallCompressionMemoryLevel;
    encoding.strategy = Z_HUFFMAN_ONLY;
  }
  return encoding;
}

RowFilters::RowFilters(size_t row_size)
    : row_size_(row_size), filtered_(row_size), weights_(row_size + 1) {
  for (size_t count = 1; count <= row_size; ++count)
    weights_[count] = static_cast<float>(static_cast<double>(count) * log2_of(count));
}

int RowFilters::choose(const uint8_t* row, const uint8_t* above, uint8_t* out) {
  int best = 0;
  float best_order = 0;
  for (int type = 0; type < 5; ++type) {
    // The best so far is kept in `out`, so that it is not filtered again.
    uint8_t* into = filtered_.data();
    filter(type, row, above, row_size_, into);
    // Four counts a value, taken in turn, so that a run of one value does
    // not wait on its own count.
    uint32_t counts[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= row_size_; i += 4) {
      ++counts[0][into[i]];
      ++counts[1][into[i + 1]];
      ++counts[2][into[i + 2]];
      ++counts[3][into[i + 3]];
    }
    for (; i < row_size_; ++i) ++counts[0][into[i]];
    // The row's bits are n log n less this sum: the larger, the fewer.
    float order = 0;
    for (int value = 0; value < 256; ++value)
      order += weights_[counts[0][value] + counts[1][value] + counts[2][value] + counts[3][value]];
    if (type == 0 || order > best_order) {
      best_order = order;
      best = type;
      std::memcpy(out, into, row_size_);
    }
  }
  return best;
}

void RowFilters::filter(int type, const uint8_t* row, const uint8_t* above, size_t size,
                        uint8_t* out) {
  // A loop for each type, with no test inside, so that the compiler can
  // take many bytes at a time: choosing the filters of a large page tries
  // all five on every row.
  if (size == 0) return;
  if (above == nullptr && type >= 2) {
    // Up, Average and Paeth of a first row predict from the left alone,
    // or from nothing: as Sub with halved bytes, as Sub, and as none.
    if (type == 3) {
      out[0] = row[0];
      for (size_t i = 1; i < size; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - 1] / 2);
      return;
    }
    type = type == 4 ? 1 : 0;
  }
  switch (type) {
    case 1:
      out[0] = row[0];
      for (size_t i = 1; i < size; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - 1]);
      return;
    case 2:
      for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      return;
    case 3:
      out[0] = static_cast<uint8_t>(row[0] - above[0] / 2);
      for (size_t i = 1; i < size; ++i)
        out[i] = static_cast<uint8_t>(row[i] - (row[i - 1] + above[i]) / 2);
      return;
    case 4: {
      out[0] = static_cast<uint8_t>(row[0] - above[0]);  // a and c are 0: b
      for (size_t i = 1; i < size; ++i) {
        const int a = row[i - 1], b = above[i], c = above[i - 1];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = static_cast<uint8_t>(row[i] - predicted);
      }
      return;
    }
    default:
      std::memcpy(out, row, size);
  }
}

}  // namespace torvane
