/*
 * Serves reads from one buffer that refill loads at the current position. take and window first
 * look at what is buffered and refill only while the known end has not been reached; seek and skip
 * just move the position.
 */
#include "source_reader.h"

#include <algorithm>
#include <cstring>

namespace torvane {

// At least one byte, since with an empty buffer every refill would deliver nothing and look like
// the end.
SourceReader::SourceReader(ByteSource& source, size_t buffer_size)
    : source_(source), buffer_(std::max<size_t>(buffer_size, 1)) {}

SourceReader::SourceReader(ByteSource& source, ByteBuffer buffer)
    : source_(source), buffer_(std::move(buffer)) {}

void SourceReader::seek(int64_t position) {
  if (position >= 0) position_ = static_cast<uint64_t>(position);
}

bool SourceReader::refill() {
  int64_t got = source_.read_at(position_, buffer_.data(), buffer_.size());
  if (got < 0) {
    error_ = static_cast<int>(-got);
    return false;
  }
  buffer_start_ = position_;
  buffer_length_ = static_cast<size_t>(got);
  // A short read marks the end: 100 bytes got at position 512 set it to 612.
  if (buffer_length_ < buffer_.size()) known_end_ = position_ + buffer_length_;
  return true;
}

size_t SourceReader::buffered_at_position() const {
  // Comparing before subtracting keeps the unsigned difference from wrapping.
  if (position_ < buffer_start_ || position_ - buffer_start_ > buffer_length_) return 0;
  return buffer_length_ - static_cast<size_t>(position_ - buffer_start_);
}

SourceReader::Window SourceReader::window(size_t wanted) {
  size_t buffered = buffered_at_position();
  if (buffered < wanted && position_ + buffered < known_end_) {
    if (!refill()) return Window{};
    buffered = buffer_length_;
  }
  // The position may lie far outside the buffer here, so no offset is formed; the non-null pointer
  // tells the end from a failure.
  if (buffered == 0) return Window{buffer_.data(), 0};
  return Window{buffer_.data() + (position_ - buffer_start_), buffered};
}

SourceReader::Taken SourceReader::take(size_t size, uint8_t* scratch) {
  Taken taken;
  if (size == 0) {
    taken.bytes = buffer_.data();
    return taken;
  }
  // In the buffer as it stands: no copy.
  if (buffered_at_position() >= size) {
    // These bytes last only until the next refill overwrites the buffer.
    taken.bytes = buffer_.data() + (position_ - buffer_start_);
    taken.delivered = size;
    position_ += size;
    return taken;
  }
  size_t filled = 0;
  while (filled < size && position_ < known_end_) {
    bool in_buffer = position_ >= buffer_start_ && position_ - buffer_start_ < buffer_length_;
    if (!in_buffer) {
      // On failure the position stays past any bytes already copied.
      if (!refill()) return Taken{};
      if (buffer_length_ == 0) break;
    }
    size_t offset = static_cast<size_t>(position_ - buffer_start_);
    size_t count = std::min(size - filled, buffer_length_ - offset);
    std::memcpy(scratch + filled, buffer_.data() + offset, count);
    filled += count;
    position_ += count;
  }
  std::memset(scratch + filled, 0, size - filled);
  taken.bytes = scratch;
  taken.delivered = filled;
  return taken;
}

}  // namespace torvane
