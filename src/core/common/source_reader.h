#pragma once

// Reads the source through one large buffer while keeping the semantics of
// a plain file position: seeks to negative positions are ignored, reads past
// the end deliver nothing, and the buffer is refilled only when a read falls
// outside it. Once the end of the source is known, reads past it cost no
// system call.
//
// Where the source lends its bytes (a file mapped into memory), a reader
// that is told to borrow takes them in place instead, a block at a time, so
// that no byte is copied before it is converted; it falls back to its
// buffer wherever the source lends nothing, and for a block that the source
// says is cheaper read, asking again at the next block.

#include <algorithm>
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

  // The block a reader borrows at a time: 2 MiB, a large page on x86-64 and
  // on ARM64 with 4 KiB pages, so that a file that the page cache holds in
  // large pages is mapped a page at a time, and little enough that the
  // mapping adds only that much to the process's memory.
  static constexpr size_t kLentBlockSize = 2 * 1024 * 1024;

  explicit SourceReader(ByteSource& source, size_t buffer_size = kDefaultBufferSize);
  // Reads through `buffer`, allocated beforehand. With a `lent_block` size,
  // borrows the bytes wherever the source lends them, in blocks of that size
  // from offsets that are multiples of it; a block reaches on as far as one
  // take or window needs.
  SourceReader(ByteSource& source, ByteBuffer buffer, size_t lent_block = 0);

  // Makes the reads of the source begin at `size` bytes, each twice the
  // one before, up to the buffer's size: a source whose bytes arrive while
  // they are read (a browser's File) then has its first ones worked on as
  // soon as they come, where one read of the whole buffer would wait for
  // all of it. A read takes at least the bytes that a take or a window
  // needs.
  void begin_reads_at(size_t size) { read_size_ = std::clamp<size_t>(size, 1, buffer_.size()); }

  // Moves the reading position. A negative position leaves it where it was.
  void seek(int64_t position);
  uint64_t position() const { return position_; }

  struct Taken {
    const uint8_t* bytes = nullptr;  // `size` bytes; null when a read failed
    size_t delivered = 0;            // how many came from the source; the rest are zero
  };

  // Reads `size` bytes from the position and advances it by the number the
  // source delivered. The bytes are returned in place in the buffer or the
  // borrowed block when they lie there, else in `scratch`, which must hold
  // `size` bytes.
  Taken take(size_t size, uint8_t* scratch);

  struct Window {
    const uint8_t* bytes = nullptr;  // null when a read failed
    size_t size = 0;                 // bytes from the position that lie in the buffer
  };

  // The source's bytes from the position, in place in the buffer or the
  // borrowed block, without moving the position. When fewer than `wanted`
  // lie there, the buffer is refilled from the position first, or the block
  // that holds them borrowed, so the window is shorter than `wanted` only
  // where the source ends or `wanted` exceeds the buffer.
  Window window(size_t wanted);

  // Moves the position on by `size`, at most the size of the last window.
  void skip(size_t size) { position_ += size; }

  // The errno value of the read that failed, once one has, or of borrowed
  // bytes that the source could not deliver, whose place zeros took: a
  // reading that ends with this still 0 had every byte from the source.
  int error() const { return error_ != 0 ? error_ : source_.lent_error(); }

 private:
  // Makes the bytes at the position, `wanted` of them where the source has
  // them, lie in the buffer or the borrowed block.
  bool refill(size_t wanted);
  size_t buffered_at_position() const;

  ByteSource& source_;
  ByteBuffer buffer_;
  size_t lent_block_ = 0;          // 0: the source is read, not borrowed from
  bool reading_block_ = false;     // the block at read_block_start_ is read, not borrowed
  uint64_t read_block_start_ = 0;
  const uint8_t* data_ = nullptr;  // the buffer, or the borrowed block
  uint64_t buffer_start_ = 0;      // file position of data_[0]
  size_t buffer_length_ = 0;       // valid bytes at data_
  uint64_t position_ = 0;
  size_t read_size_ = buffer_.size();  // of the next read, doubling up to the buffer's
  uint64_t known_end_ = UINT64_MAX;  // where the source ends, once a read has shown it
  int error_ = 0;
};

}  // namespace torvane
