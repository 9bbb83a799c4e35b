/*
 * Gathers output in one buffer and hands it to the target when the next piece does not fit or at
 * finish(). The first error stays in error_ and stops later writes and the commit.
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

bool TargetWriter::flush() {
  if (failed()) return false;
  if (length_ > 0) error_ = target_.write(buffer_.data(), length_).error;
  handed_on_ += length_;
  length_ = 0;
  return !failed();
}

IoResult TargetWriter::finish() {
  if (flush()) error_ = target_.commit().error;
  return failed() ? IoResult::failure(error_) : IoResult::success();
}

uint8_t* TargetWriter::reserve(size_t size) {
  if (failed()) return nullptr;
  if (buffer_.size() - length_ < size) {
    if (!flush()) return nullptr;
    // With 10 of 16 bytes held, a request for 20 flushes first, so discarding the contents here
    // loses nothing.
    if (buffer_.size() < size && !buffer_.resize_discarding(size)) {
      error_ = ENOMEM;
      return nullptr;
    }
  }
  uint8_t* room = buffer_.data() + length_;
  // Counted as filled already: the caller must fill all of it before the next flush.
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
