#pragma once

// The web page's side of the byte seam: a file that the user dropped, read
// where it lies, and a target whose bytes go back to the page's script as
// they are written, to become the download.

#include <cstddef>
#include <cstdint>

#include "common/byte_io.h"

namespace torvane {

// A dropped file, which the worker's script holds as a File under
// `handle`. Each read takes its bytes from the File synchronously, as a
// worker may, so that drawing a page reads that page alone, and no file is
// ever copied whole: a file of any size can be seen and converted.
class PageFile : public ByteSource {
 public:
  PageFile(int32_t handle, uint64_t size) : handle_(handle), size_(size) {}

  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override;
  int64_t size() override { return static_cast<int64_t>(size_); }

 private:
  int32_t handle_;
  uint64_t size_;
};

// The most bytes a .DAT made in the page may have. The page holds the
// whole file in the browser's memory until it is saved: this keeps a
// header that declares gigabytes of pages from filling that memory, while
// a picture of the format's most pages (32767 of 320 x 200 pixels, 262 MB
// of .DAT) is still made.
constexpr uint64_t kLargestDatBytes = uint64_t{512} << 20;

// Hands each write to the page's script, which keeps the bytes. The size
// told up front is what the script shows progress against, and a
// .DAT over kLargestDatBytes is refused there, before anything is made.
class HandedOutTarget : public TargetFile {
 public:
  IoResult write(const uint8_t* bytes, size_t size) override;
  IoResult expect_size(uint64_t size) override;
  IoResult commit() override { return IoResult::success(); }

  // The size that expect_size() refused, or 0.
  uint64_t refused_size() const { return refused_size_; }

 private:
  uint64_t refused_size_ = 0;
};

}  // namespace torvane
