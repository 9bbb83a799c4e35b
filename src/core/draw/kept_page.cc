#include "kept_page.h"

#include <algorithm>

#include "common/dat_format.h"
#include "picture_layout.h"

namespace torvane {

void KeptPage::take(const uint8_t* bytes, size_t size) {
  taken_ += size;
  if (refused_) return;
  // The header first: how much more is kept depends on it.
  if (bytes_.size() < kSourceHeaderSize) {
    const size_t part = std::min(size, kSourceHeaderSize - bytes_.size());
    bytes_.insert(bytes_.end(), bytes, bytes + part);
    bytes += part;
    size -= part;
    read_header();
    if (refused_ || bytes_.size() < kSourceHeaderSize) return;
  }
  size_t kept = size;
  if (needed_) {
    kept = bytes_.size() >= *needed_
               ? 0
               : static_cast<size_t>(std::min<uint64_t>(size, *needed_ - bytes_.size()));
  }
  bytes_.insert(bytes_.end(), bytes, bytes + kept);
  if (looking_for_table_end_) look_for_table_end();
  if (maybe_dat_) look_for_dat_table_end();
}

// Looks at the header bytes come so far, on each piece until all 48 are in:
// a picture that is none may be known from its first 6.
void KeptPage::read_header() {
  const size_t have = bytes_.size();
  constexpr size_t kMagicEnd = 6;  // "KORU" at bytes 2 to 5
  if (have < kMagicEnd) return;
  if (!has_magic(bytes_.data())) {
    // Not KORU: a .DAT's header has bytes 5 to 7 zero.
    for (size_t at = dat_offset::kReserved; at < std::min(have, kTargetHeaderSize); ++at) {
      if (bytes_[at] != 0) return refuse();
    }
    if (have < kTargetHeaderSize) return;
    maybe_dat_ = true;
    next_dat_entry_ = dat_offset::kTable;
    if (have == kSourceHeaderSize) header_in_ = true;
    look_for_dat_table_end();
    return;
  }
  if (have < kSourceHeaderSize) return;
  header_in_ = true;
  if (reads_as_text(bytes_.data(), kSourceHeaderSize)) return refuse();
  fields_ = parse_source_header(bytes_.data());
  page_length_ = static_cast<uint64_t>(std::max<int16_t>(fields_.rows, 0)) *
                 static_cast<uint64_t>(plane_count(fields_)) *
                 static_cast<uint64_t>(std::max<int16_t>(fields_.row_bytes, 0));
  // A page that is not there, or has no bytes, is drawn from the header
  // alone: the layout says why.
  if (fields_.pages <= 0 || fields_.rows <= 0 || fields_.row_bytes <= 0 || page_ > fields_.pages) {
    needed_ = kSourceHeaderSize;
    return;
  }
  // Where the page's start is known from the header alone, so is what it
  // needs; else reading goes on from where the table ends, and a negative
  // table_start leaves it after the header.
  bool from_offset = false;
  for (int32_t page = page_; page >= 1 && !from_offset; --page)
    from_offset = page_offset(fields_, page) >= 0;
  if (from_offset) {
    needed_ = needed_after(0);
  } else {
    looking_for_table_end_ = true;
    next_record_ =
        fields_.table_start >= 0 ? static_cast<uint64_t>(fields_.table_start) : kSourceHeaderSize;
  }
}

uint64_t KeptPage::needed_after(uint64_t after_table) const {
  // Each page starts at its offset, or where the one before it ends, as
  // the file goes on past it: one that ends sooner has ended anyway.
  uint64_t start = after_table;
  for (int32_t page = 1; page <= page_; ++page) {
    const int32_t offset = page_offset(fields_, page);
    if (offset >= 0) {
      start = static_cast<uint64_t>(offset);
    } else if (page > 1) {
      start += page_length_;
    }
  }
  // The header stays, however early the page starts.
  return std::max<uint64_t>(start + page_length_, kSourceHeaderSize);
}

void KeptPage::look_for_table_end() {
  while (next_record_ + kTableRecordSize <= bytes_.size()) {
    const uint8_t* record = bytes_.data() + next_record_;
    next_record_ += kTableRecordSize;
    if (is_terminator(record)) {
      looking_for_table_end_ = false;
      needed_ = needed_after(next_record_);
      if (bytes_.size() > *needed_) bytes_.resize(static_cast<size_t>(*needed_));
      return;
    }
  }
}

void KeptPage::look_for_dat_table_end() {
  while (next_dat_entry_ + kTargetEntrySize <= bytes_.size()) {
    if (is_terminator_entry(bytes_.data() + next_dat_entry_)) {
      // A table's end has come: the rest is pages, kept whole.
      maybe_dat_ = false;
      return;
    }
    next_dat_entry_ += kTargetEntrySize;
  }
  if (next_dat_entry_ >= dat_offset::kTable + kLongestDatTable) refuse();
}

void KeptPage::refuse() {
  refused_ = true;
  maybe_dat_ = false;
  looking_for_table_end_ = false;
  bytes_.clear();
  bytes_.shrink_to_fit();
}

}  // namespace torvane
