#pragma once

// A buffer of bytes that are left uninitialised: the read and write buffers
// are always filled before they are read, and zeroing megabytes of them on
// every run would cost as much as converting a small picture.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

namespace torvane {

class ByteBuffer {
 public:
  explicit ByteBuffer(size_t size) : bytes_(new uint8_t[size]), size_(size) {}

  // The buffer, or nothing where the memory cannot be had.
  static std::optional<ByteBuffer> allocate(size_t size) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes) return std::nullopt;
    return ByteBuffer(std::move(bytes), size);
  }

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

  // Makes room for `size` bytes; what the buffer held is lost. False, with
  // the buffer as it was, where the memory cannot be had.
  bool resize_discarding(size_t size) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (!bytes) return false;
    bytes_ = std::move(bytes);
    size_ = size;
    return true;
  }

 private:
  ByteBuffer(std::unique_ptr<uint8_t[]> bytes, size_t size)
      : bytes_(std::move(bytes)), size_(size) {}

  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};

}  // namespace torvane
