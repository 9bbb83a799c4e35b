#pragma once

// The web page's side of the byte seam: a file that the user dropped,
// handed over as bytes, and a target whose bytes go back to the page's
// script as they are written, to become the download.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "../core/byte_io.h"

namespace torvane {

// The bytes of one dropped file, which the page's script copies in.
class PageFile : public ByteSource {
 public:
  // Room for `size` bytes, or null where the memory cannot be had.
  static std::unique_ptr<PageFile> allocate(size_t size);

  uint8_t* bytes() { return bytes_.get(); }

  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override;
  int64_t size() override { return static_cast<int64_t>(size_); }

 private:
  PageFile(std::unique_ptr<uint8_t[]> bytes, size_t size) : bytes_(std::move(bytes)), size_(size) {}

  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};

// The most bytes a .DAT made in the page may have. The page holds the
// whole file in the browser's memory until it is saved: this keeps a
// header that declares gigabytes of pages from filling that memory, while
// a picture of the format's most pages (32767 of 320 x 200 pixels, 262 MB
// of .DAT) is still made.
constexpr uint64_t kLargestDatBytes = uint64_t{512} << 20;

// Hands each write to the page's script, which keeps the bytes. The room
// asked for up front is what the script shows progress against, and a
// .DAT over kLargestDatBytes is refused there, before anything is made.
class HandedOutTarget : public TargetFile {
 public:
  IoResult write(const uint8_t* bytes, size_t size) override;
  IoResult preallocate(uint64_t size) override;
  IoResult commit() override { return IoResult::success(); }

  // The size that preallocate() refused, or 0.
  uint64_t refused_size() const { return refused_size_; }

 private:
  uint64_t refused_size_ = 0;
};

}  // namespace torvane
