#include "source_reader.h"

#include <algorithm>
#include <cstring>

namespace torvane {

SourceReader::SourceReader(ByteSource& source, size_t buffer_size)
    : source_(source), buffer_(std::max<size_t>(buffer_size, 1)), data_(buffer_.data()) {}

SourceReader::SourceReader(ByteSource& source, ByteBuffer buffer, size_t lent_block)
    : source_(source), buffer_(std::move(buffer)), lent_block_(lent_block), data_(buffer_.data()) {}

void SourceReader::seek(int64_t position) {
  if (position >= 0) position_ = static_cast<uint64_t>(position);
}

bool SourceReader::refill(size_t wanted) {
  if (lent_block_ > 0) {
    // Bytes borrowed before that the source could not deliver end the
    // reading here, as a failed read would.
    if (const int error = source_.lent_error(); error != 0) {
      error_ = error;
      return false;
    }
    const uint64_t start = position_ - position_ % lent_block_;
    // A block that the source said to read is read to its end before the
    // source is asked again.
    if (!(reading_block_ && start == read_block_start_)) {
      const size_t reach = std::max(lent_block_, static_cast<size_t>(position_ - start) + wanted);
      const LentBytes lent = source_.lend(start, reach);
      reading_block_ = false;
      if (lent.bytes != nullptr) {
        data_ = lent.bytes;
        buffer_start_ = start;
        buffer_length_ = lent.size;
        if (buffer_length_ < reach) known_end_ = start + buffer_length_;
        return true;
      }
      if (lent.read_this_block) {
        reading_block_ = true;
        read_block_start_ = start;
      } else {
        // The source lends nothing, or no more: it is read from here on.
        lent_block_ = 0;
      }
    }
  }
  const size_t read_size = std::clamp(wanted, read_size_, buffer_.size());
  read_size_ = std::min(read_size_ * 2, buffer_.size());
  int64_t got = source_.read_at(position_, buffer_.data(), read_size);
  if (got < 0) {
    error_ = static_cast<int>(-got);
    return false;
  }
  data_ = buffer_.data();
  buffer_start_ = position_;
  buffer_length_ = static_cast<size_t>(got);
  if (buffer_length_ < read_size) known_end_ = position_ + buffer_length_;
  return true;
}

size_t SourceReader::buffered_at_position() const {
  if (position_ < buffer_start_ || position_ - buffer_start_ > buffer_length_) return 0;
  return buffer_length_ - static_cast<size_t>(position_ - buffer_start_);
}

SourceReader::Window SourceReader::window(size_t wanted) {
  size_t buffered = buffered_at_position();
  if (buffered < wanted && position_ + buffered < known_end_) {
    if (!refill(wanted)) return Window{};
    buffered = buffered_at_position();
  }
  if (buffered == 0) return Window{data_, 0};
  return Window{data_ + (position_ - buffer_start_), buffered};
}

SourceReader::Taken SourceReader::take(size_t size, uint8_t* scratch) {
  Taken taken;
  if (size == 0) {
    taken.bytes = data_;
    return taken;
  }
  // A borrowed block reaches as far as the take needs, where the source has
  // the bytes.
  if (lent_block_ > 0 && buffered_at_position() < size &&
      position_ + buffered_at_position() < known_end_ && !refill(size))
    return Taken{};
  // In the buffer or the block as it stands: no copy.
  if (buffered_at_position() >= size) {
    taken.bytes = data_ + (position_ - buffer_start_);
    taken.delivered = size;
    position_ += size;
    return taken;
  }
  size_t filled = 0;
  while (filled < size && position_ < known_end_) {
    bool in_buffer = position_ >= buffer_start_ && position_ - buffer_start_ < buffer_length_;
    if (!in_buffer) {
      if (!refill(size - filled)) return Taken{};
      // The source ends before the position.
      if (buffered_at_position() == 0) break;
    }
    size_t offset = static_cast<size_t>(position_ - buffer_start_);
    size_t count = std::min(size - filled, buffer_length_ - offset);
    std::memcpy(scratch + filled, data_ + offset, count);
    filled += count;
    position_ += count;
  }
  std::memset(scratch + filled, 0, size - filled);
  taken.bytes = scratch;
  taken.delivered = filled;
  return taken;
}

}  // namespace torvane
