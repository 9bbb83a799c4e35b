/*
 * Gathers output in one buffer and passes it on to a TargetFile in larger writes, while runs of
 * zeros are only counted until their place is settled. Pending zeros belong after everything
 * buffered, so reserve(), and write() through it, settles them before taking room for new bytes.
 * The first failure stays in error_ and makes later writes fail, and finish() comes last, to flush
 * and commit.
 */
#include "target_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace torvane {

TargetWriter::TargetWriter(TargetFile& target, size_t buffer_size)
    : target_(target), buffer_(std::max<size_t>(buffer_size, 1)) {}

TargetWriter::TargetWriter(TargetFile& target, ByteBuffer buffer)
    : target_(target), buffer_(std::move(buffer)) {}

IoResult TargetWriter::expect_size(uint64_t size) {
  // The first test keeps the unsigned subtraction from wrapping; the second moves the buffer only
  // when at least one more bufferful is to come.
  if (size >= bytes_taken() && size - bytes_taken() >= buffer_.size()) move_to_large_pages();
  return target_.expect_size(size);
}

void TargetWriter::move_to_large_pages() {
  if (buffer_.size() < ByteBuffer::kLargePage || !target_.backs_buffers_with_large_pages()) return;
  std::optional<ByteBuffer> moved = ByteBuffer::allocate_at_large_page(buffer_.size());
  if (!moved) return;  // the buffer as it is will do
  // Before its first byte is touched: a large page is mapped at the fault
  // of its first byte or not at all.
  target_.back_with_large_pages(moved->data(), moved->size());
  std::memcpy(moved->data(), buffer_.data(), length_);
  buffer_ = std::move(*moved);
}

bool TargetWriter::flush() {
  if (!settle_zeros()) return false;
  // The buffer goes before the zeros, which follow it in the target.
  if (length_ > 0) error_ = target_.write(buffer_.data(), length_).error;
  handed_on_ += length_;
  length_ = 0;
  if (!failed() && pending_zeros_ > 0) {
    error_ = target_.skip_zeros(pending_zeros_).error;
    handed_on_ += pending_zeros_;
    pending_zeros_ = 0;
  }
  return !failed();
}

bool TargetWriter::settle_zeros() {
  if (failed()) return false;
  if (pending_zeros_ == 0 || pending_zeros_ >= kSmallestHole) return true;
  const auto zeros = static_cast<size_t>(pending_zeros_);
  // Cleared before room_for(), which may call flush(): with the count still set, the two would
  // settle the same zeros over and over.
  pending_zeros_ = 0;
  uint8_t* room = room_for(zeros);
  if (room == nullptr) return false;
  std::memset(room, 0, zeros);
  return true;
}

IoResult TargetWriter::finish() {
  if (flush()) error_ = target_.commit().error;
  return failed() ? IoResult::failure(error_) : IoResult::success();
}

bool TargetWriter::skip_zeros(uint64_t size) {
  if (failed()) return false;
  pending_zeros_ += size;
  return true;
}

// The room counts as written at once, so the caller must fill all `size` bytes before the next
// call, which may write out or move the buffer.
uint8_t* TargetWriter::reserve(size_t size) {
  // A hole is skipped before what comes after it is gathered.
  if (pending_zeros_ >= kSmallestHole && !flush()) return nullptr;
  if (!settle_zeros()) return nullptr;
  return room_for(size);
}

bool TargetWriter::hand_on_whole_pages() {
  if (failed()) return false;
  // Zeros to skip go after everything buffered: only a full flush does.
  if (pending_zeros_ > 0) return true;
  // Ends the write on a page boundary of the target. If kFilePage were 4096, with 1000 bytes
  // handed on and 8000 buffered, 9000 % 4096 = 808 bytes stay and 7192 go, up to offset 8192.
  const auto past_page = static_cast<size_t>((handed_on_ + length_) % kFilePage);
  const size_t whole = length_ - std::min(length_, past_page);
  if (whole == 0) return true;
  error_ = target_.write(buffer_.data(), whole).error;
  if (failed()) return false;
  handed_on_ += whole;
  length_ -= whole;
  std::memmove(buffer_.data(), buffer_.data() + whole, length_);
  return true;
}

uint8_t* TargetWriter::room_for(size_t size) {
  if (failed()) return nullptr;
  if (buffer_.size() - length_ < size && !hand_on_whole_pages()) return nullptr;
  if (buffer_.size() - length_ < size) {
    if (!flush()) return nullptr;
    // The flush left the buffer empty, so growing it loses nothing.
    if (buffer_.size() < size && !buffer_.resize_discarding(size)) {
      error_ = ENOMEM;
      return nullptr;
    }
  }
  uint8_t* room = buffer_.data() + length_;
  length_ += size;
  return room;
}

bool TargetWriter::write(const uint8_t* bytes, size_t size) {
  uint8_t* room = reserve(size);
  if (room == nullptr) return false;
  if (size > 0) std::memcpy(room, bytes, size);
  return true;
}

}  // namespace torvane
