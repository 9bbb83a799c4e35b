#include "byte_io.h"

#include <algorithm>
#include <cstring>

namespace torvane {

int64_t BytesSource::read_at(uint64_t offset, uint8_t* into, size_t size) {
  if (offset >= contents_.size()) return 0;
  // Below the size, the offset fits a size_t even where that is 32 bits.
  const size_t start = static_cast<size_t>(offset);
  const size_t count = std::min(size, contents_.size() - start);
  std::memcpy(into, contents_.data() + start, count);
  return static_cast<int64_t>(count);
}

LentBytes BytesSource::lend(uint64_t offset, size_t size) {
  // Past the end, none of the bytes, from a pointer that is never null.
  static const uint8_t kNothing = 0;
  if (offset >= contents_.size()) return LentBytes{&kNothing, 0};
  const size_t start = static_cast<size_t>(offset);
  return LentBytes{contents_.data() + start, std::min(size, contents_.size() - start)};
}

IoResult TargetFile::skip_zeros(uint64_t size) {
  static constexpr uint8_t kZeros[64 * 1024] = {};
  while (size > 0) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, sizeof kZeros));
    if (const IoResult written = write(kZeros, count); !written.ok()) return written;
    size -= count;
  }
  return IoResult::success();
}

}  // namespace torvane
