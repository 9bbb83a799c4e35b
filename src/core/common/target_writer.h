#pragma once

// Collects the target's bytes in one large buffer and hands them to the
// target file in large writes. The first failure is remembered, with its
// cause, and every later call reports it.

#include <cstddef>
#include <cstdint>

#include "byte_buffer.h"
#include "byte_io.h"

namespace torvane {

class TargetWriter {
 public:
  // Measured on a 256 MB picture: 1 and 4 MiB were 2 to 5% slower, and
  // 256 KiB was 20% slower, with the write-behind of each write.
  static constexpr size_t kDefaultBufferSize = 2 * 1024 * 1024;

  explicit TargetWriter(TargetFile& target, size_t buffer_size = kDefaultBufferSize);
  // Writes through `buffer`, allocated beforehand.
  TargetWriter(TargetFile& target, ByteBuffer buffer);

  bool write(const uint8_t* bytes, size_t size);

  // Reserves the room for a target of `size` bytes in all, as
  // TargetFile::preallocate() does.
  IoResult preallocate(uint64_t size) { return target_.preallocate(size); }
  // Tells the target the size it will have in all, as
  // TargetFile::expect_size() does. Where what is still to come fills the
  // buffer, the buffer moves to large pages first (see move_to_large_pages).
  IoResult expect_size(uint64_t size);

  // Appends `size` zero bytes. Runs of them that follow one another are
  // joined; a run of at least kSmallestHole bytes goes to the target as
  // zeros to skip, a hole where the file system has them, and a shorter one
  // is written as it is.
  bool skip_zeros(uint64_t size);
  // A hole saves nothing below a block of the file system, and costs a
  // system call. A larger threshold would let a page whose few bytes of data
  // are followed by almost a threshold of zeros past the source's end be
  // written whole: a 49-byte picture of 20992 such pages, each its 15 bytes
  // and then 65,521 zeros, would write 1.4 GB of zeros to the disk.
  static constexpr uint64_t kSmallestHole = 4 * 1024;

  // Room for `size` bytes to be filled in place, to go out after what was
  // written before; null when making room failed.
  uint8_t* reserve(size_t size);

  // The one way to finish: hands everything buffered to the target and
  // puts it in place. The first failure, of a write or of the commit, is
  // the one reported; after a failure nothing is put in place.
  IoResult finish();

  bool failed() const { return error_ != 0; }
  // The errno value of the first failure, or 0.
  int error() const { return error_; }

  // The most that reserve() hands out without growing the buffer, or
  // handing on the bytes past the last whole page of the file.
  size_t capacity() const {
    return buffer_.size() > kFilePage ? buffer_.size() - (kFilePage - 1) : buffer_.size();
  }

  // The bytes handed to write(), reserve() and skip_zeros() so far.
  uint64_t bytes_taken() const { return handed_on_ + length_ + pending_zeros_; }

 private:
  // Hands everything buffered to the target, and then the zeros to skip.
  bool flush();
  // Where the buffer is full: hands on the bytes up to the last whole page
  // of the file, and moves the rest, less than a page, to the buffer's
  // start. Every write after the first then starts at a page of the file,
  // from the buffer's own first page: the kernel copies a write into the
  // page cache a page of the file at a time, and one whose bytes lie across
  // two pages of the buffer takes longer. With the buffer's start lined up
  // too (ByteBuffer), 256 MB from the page cache converted 4 to 6% faster.
  bool hand_on_whole_pages();
  // A page of the file, as the page cache holds it (at least; larger pages
  // are multiples of it).
  static constexpr size_t kFilePage = ByteBuffer::kPageAlignment;
  // Puts the zeros to skip after what is buffered.
  bool settle_zeros();
  uint8_t* room_for(size_t size);
  // Takes a buffer of the same size that starts at a large page, with what
  // this one holds, for the target to have it backed with large pages:
  // 256 MB from the page cache converted 5 to 6% faster without the faults
  // of 4 KiB pages. Only once the size is known, as a small target would
  // make a large page out of a few bytes.
  void move_to_large_pages();

  TargetFile& target_;
  ByteBuffer buffer_;
  size_t length_ = 0;
  uint64_t handed_on_ = 0;      // bytes already given to the target
  uint64_t pending_zeros_ = 0;  // zeros to go after the buffered bytes
  int error_ = 0;
};

}  // namespace torvane
