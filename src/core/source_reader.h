#pragma once

// Reads the source through one large buffer while keeping the semantics of
// a plain file position: seeks to negative positions are ignored, reads past
// the end deliver nothing, and the buffer is refilled only when a read falls
// outside it. Once the end of the source is known, reads past it cost no
// system call.

#include <cstddef>
#include <cstdint>

#include "byte_buffer.h"
#include "byte_io.h"

namespace torvane {

class SourceReader {
 public:
  // Measured on a 256 MB picture: 128 KiB to 512 KiB were as fast, 64 KiB
  // and 4 MiB slower; smaller buffers keep within the processor caches.
  static constexpr size_t kDefaultBufferSize = 256 * 1024;

  explicit SourceReader(ByteSource& source, size_t buffer_size = kDefaultBufferSize);
  // Reads through `buffer`, allocated beforehand.
  SourceReader(ByteSource& source, ByteBuffer buffer);

  // Moves the reading position. A negative position leaves it where it was.
  void seek(int64_t position);
  uint64_t position() const { return position_; }

  struct Taken {
    const uint8_t* bytes = nullptr;  // `size` bytes; null when a read failed
    size_t delivered = 0;            // how many came from the source; the rest are zero
  };

  // Reads `size` bytes from the position and advances it by the number the
  // source delivered. The bytes are returned in place in the buffer when they
  // lie there, else in `scratch`, which must hold `size` bytes.
  Taken take(size_t size, uint8_t* scratch);

  struct Window {
    const uint8_t* bytes = nullptr;  // null when a read failed
    size_t size = 0;                 // bytes from the position that lie in the buffer
  };

  // The source's bytes from the position, in place in the buffer, without
  // moving the position. When fewer than `wanted` lie in the buffer, it is
  // refilled from the position first, so the window is shorter than `wanted`
  // only where the source ends or `wanted` exceeds the buffer.
  Window window(size_t wanted);

  // Moves the position on by `size`, at most the size of the last window.
  void skip(size_t size) { position_ += size; }

  // The errno value of the read that failed, once one has.
  int error() const { return error_; }

 private:
  bool refill();
  size_t buffered_at_position() const;

  ByteSource& source_;
  ByteBuffer buffer_;
  uint64_t buffer_start_ = 0;  // file position of buffer_[0]
  size_t buffer_length_ = 0;   // valid bytes in buffer_
  uint64_t position_ = 0;
  uint64_t known_end_ = UINT64_MAX;  // where the source ends, once a read has shown it
  int error_ = 0;
};

}  // namespace torvane
