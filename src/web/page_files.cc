#include "page_files.h"

#include <emscripten.h>

#include <algorithm>

namespace torvane {

namespace {

// The worker's script reads the files and takes the bytes through
// functions that it sets on the module. Offsets and sizes cross as
// doubles, exact far beyond any file's size.
EM_JS(double, read_page_file, (int32_t handle, double offset, uint8_t* into, size_t size),
      { return Module["readPageFile"](handle, offset, into, size); });
EM_JS(void, hand_out_bytes, (const uint8_t* bytes, size_t size),
      { Module["onTargetBytes"](bytes, size); });
EM_JS(void, announce_target_size, (double size), { Module["onTargetSize"](size); });

}  // namespace

int64_t PageFile::read_at(uint64_t offset, uint8_t* into, size_t size) {
  if (offset >= size_) return 0;
  // Below the file's size, what is left of it after the offset.
  const size_t count = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  // The number of bytes read, or minus the errno value.
  return static_cast<int64_t>(
      read_page_file(handle_, static_cast<double>(offset), into, count));
}

IoResult HandedOutTarget::write(const uint8_t* bytes, size_t size) {
  hand_out_bytes(bytes, size);
  return IoResult::success();
}

IoResult HandedOutTarget::expect_size(uint64_t size) {
  if (size > kLargestDatBytes) {
    refused_size_ = size;
    return IoResult::failure(EFBIG);
  }
  announce_target_size(static_cast<double>(size));
  return IoResult::success();
}

}  // namespace torvane
