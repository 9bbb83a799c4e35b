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

}  // namespace torvane
