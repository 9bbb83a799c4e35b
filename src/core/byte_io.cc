/*
 * Serves byte reads out of a vector in memory, and gives targets a fallback that writes zeros out
 * in pieces.
 */
#include "byte_io.h"

#include <algorithm>
#include <cstring>

namespace torvane {

int64_t BytesSource::read_at(uint64_t offset, uint8_t* into, size_t size) {
  if (offset >= contents_.size()) return 0;
  const size_t count = std::min<size_t>(size, contents_.size() - offset);
  std::memcpy(into, contents_.data() + offset, count);
  return static_cast<int64_t>(count);
}

IoResult TargetFile::skip_zeros(uint64_t size) {
  static constexpr uint8_t kZeros[64 * 1024] = {};
  // A size of 100000 goes out as 65536 and then 34464 bytes; the first failed write ends the loop.
  while (size > 0) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, sizeof kZeros));
    if (const IoResult written = write(kZeros, count); !written.ok()) return written;
    size -= count;
  }
  return IoResult::success();
}

}  // namespace torvane
