#pragma once

// A buffer of bytes that are left uninitialised: the read and write buffers
// are always filled before they are read, and zeroing megabytes of them on
// every run would cost as much as converting a small picture.
//
// It starts at a page boundary (kPageAlignment), so that the bytes that a
// write hands over from the start of the buffer lie at the same place in
// their pages as in the file's (see TargetWriter), and the kernel copies
// each page of them into the page cache in one piece.
//
// One that a conversion will fill whole, again and again, can start at a
// large page instead (allocate_at_large_page), for the system to back it
// with large pages (TargetFile::back_with_large_pages).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

namespace torvane {

class ByteBuffer {
 public:
  static constexpr size_t kPageAlignment = 4096;
  // A large page of x86-64, and of ARM64 with 4 KiB pages.
  static constexpr size_t kLargePage = 2 * 1024 * 1024;

  explicit ByteBuffer(size_t size)
      : bytes_(static_cast<uint8_t*>(::operator new[](size, kAlignment)), Release{kAlignment}),
        size_(size) {}

  // The buffer, or nothing where the memory cannot be had.
  static std::optional<ByteBuffer> allocate(size_t size) {
    Bytes bytes(new_or_null(size, kAlignment), Release{kAlignment});
    if (!bytes) return std::nullopt;
    return ByteBuffer(std::move(bytes), size);
  }

  // The buffer, starting at a large page; nothing where the memory cannot
  // be had.
  static std::optional<ByteBuffer> allocate_at_large_page(size_t size) {
    Bytes bytes(new_or_null(size, kLargeAlignment), Release{kLargeAlignment});
    if (!bytes) return std::nullopt;
    return ByteBuffer(std::move(bytes), size);
  }

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

  // Makes room for `size` bytes; what the buffer held is lost. False, with
  // the buffer as it was, where the memory cannot be had.
  bool resize_discarding(size_t size) {
    Bytes bytes(new_or_null(size, kAlignment), Release{kAlignment});
    if (!bytes) return false;
    bytes_ = std::move(bytes);
    size_ = size;
    return true;
  }

 private:
  static constexpr std::align_val_t kAlignment{kPageAlignment};
  static constexpr std::align_val_t kLargeAlignment{kLargePage};
  // Memory taken with an alignment goes back with the same alignment.
  struct Release {
    std::align_val_t alignment;
    void operator()(uint8_t* bytes) const { ::operator delete[](bytes, alignment); }
  };
  using Bytes = std::unique_ptr<uint8_t[], Release>;

  static uint8_t* new_or_null(size_t size, std::align_val_t alignment) {
    return static_cast<uint8_t*>(::operator new[](size, alignment, std::nothrow));
  }
  ByteBuffer(Bytes bytes, size_t size) : bytes_(std::move(bytes)), size_(size) {}

  Bytes bytes_;
  size_t size_;
};

}  // namespace torvane
