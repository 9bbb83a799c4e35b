/*
 * Keeps, out of a file that comes in pieces, the leading bytes that one page needs. The header
 * either gives the limit at once or starts a search through the table records for it. Until a
 * limit is known everything is kept, and where none is ever found the whole file stays.
 */
#include "kept_page.h"

#include <algorithm>

namespace torvane {

void KeptPage::take(const uint8_t* bytes, size_t size) {
  taken_ += size;
  // The header first: how much more is kept depends on it.
  if (bytes_.size() < kSourceHeaderSize) {
    const size_t part = std::min(size, kSourceHeaderSize - bytes_.size());
    bytes_.insert(bytes_.end(), bytes, bytes + part);
    bytes += part;
    size -= part;
    if (bytes_.size() < kSourceHeaderSize) return;
    header_in_ = true;
    if (has_magic(bytes_.data())) {
      const SourceHeader fields = parse_source_header(bytes_.data());
      page_length_ = static_cast<uint64_t>(std::max<int16_t>(fields.rows, 0)) *
                     static_cast<uint64_t>(plane_count(fields)) *
                     static_cast<uint64_t>(std::max<int16_t>(fields.row_bytes, 0));
      const int32_t offset = page_offset(fields, page_);
      if (offset >= 0) {
        needed_ =
            std::max<uint64_t>(static_cast<uint64_t>(offset) + page_length_, kSourceHeaderSize);
      } else if (page_ == 1) {
        // Reading goes on from where the table ends; a negative table_start
        // leaves it after the header.
        looking_for_table_end_ = true;
        next_record_ =
            fields.table_start >= 0 ? static_cast<uint64_t>(fields.table_start) : kSourceHeaderSize;
      }
    }
  }
  // Without a limit the whole rest is kept; with one, only what is missing: at a limit of 1000
  // with 900 held, a piece of 300 adds 100.
  size_t kept = size;
  if (needed_) {
    kept = bytes_.size() >= *needed_
               ? 0
               : static_cast<size_t>(std::min<uint64_t>(size, *needed_ - bytes_.size()));
  }
  bytes_.insert(bytes_.end(), bytes, bytes + kept);
  if (looking_for_table_end_) look_for_table_end();
}

void KeptPage::look_for_table_end() {
  // A record split between two pieces waits: next_record_ stays put until all its bytes are in.
  while (next_record_ + kTableRecordSize <= bytes_.size()) {
    const uint8_t* record = bytes_.data() + next_record_;
    next_record_ += kTableRecordSize;
    if (is_terminator(record)) {
      looking_for_table_end_ = false;
      // The header stays, however early the table ends.
      needed_ = std::max<uint64_t>(next_record_ + page_length_, kSourceHeaderSize);
      // The piece that held the terminator may have brought bytes past the page.
      if (bytes_.size() > *needed_) bytes_.resize(static_cast<size_t>(*needed_));
      return;
    }
  }
}

}  // namespace torvane
