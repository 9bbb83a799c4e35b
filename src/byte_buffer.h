#pragma once

// A buffer of bytes that are left uninitialised: the read and write buffers
// are always filled before they are read, and zeroing megabytes of them on
// every run would cost as much as converting a small picture.

#include <cstddef>
#include <cstdint>
#include <memory>

class ByteBuffer {
 public:
  explicit ByteBuffer(size_t size) : bytes_(new uint8_t[size]), size_(size) {}

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

  // Makes room for `size` bytes; what the buffer held is lost.
  void resize_discarding(size_t size) {
    bytes_.reset(new uint8_t[size]);
    size_ = size;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};
