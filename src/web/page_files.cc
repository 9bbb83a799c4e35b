#include "page_files.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace torvane {

namespace {

// The page's script takes the bytes and the expected size through two
// functions that it sets on the module before a conversion.
EM_JS(void, hand_out_bytes, (const uint8_t* bytes, size_t size),
      { Module["onTargetBytes"](bytes, size); });
EM_JS(void, announce_target_size, (double size), { Module["onTargetSize"](size); });

}  // namespace

std::unique_ptr<PageFile> PageFile::allocate(size_t size) {
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[std::max<size_t>(size, 1)]);
  if (!bytes) return nullptr;
  return std::unique_ptr<PageFile>(new (std::nothrow) PageFile(std::move(bytes), size));
}

int64_t PageFile::read_at(uint64_t offset, uint8_t* into, size_t size) {
  if (offset >= size_) return 0;
  const size_t start = static_cast<size_t>(offset);
  const size_t count = std::min(size, size_ - start);
  std::memcpy(into, bytes_.get() + start, count);
  return static_cast<int64_t>(count);
}

IoResult HandedOutTarget::write(const uint8_t* bytes, size_t size) {
  hand_out_bytes(bytes, size);
  return IoResult::success();
}

IoResult HandedOutTarget::preallocate(uint64_t size) {
  if (size > kLargestDatBytes) {
    refused_size_ = size;
    return IoResult::failure(EFBIG);
  }
  // Exact as a double: far below 2^53.
  announce_target_size(static_cast<double>(size));
  return IoResult::success();
}

}  // namespace torvane
