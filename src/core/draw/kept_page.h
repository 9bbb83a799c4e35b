#pragma once

// The bytes that one page of a picture is drawn from, kept as a file
// arrives a piece at a time, which is how an image viewer's loader is
// handed it: the header, the bytes up to the page's rows, and the rows. A
// KORU page p starts at (p - 1) * page_stride + table_end + 4, or, where
// that is negative, where the reading before it stopped: for page 1 the
// table's end, found by looking at the records as they arrive; for a later
// page the whole file is kept. A .DAT is kept whole, since its shape is
// known only from its size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/koru_format.h"

namespace torvane {

class KeptPage {
 public:
  explicit KeptPage(int32_t page) : page_(page) {}

  // Takes the next `size` bytes of the file and keeps those the page needs.
  void take(const uint8_t* bytes, size_t size);

  // Whether the 48 header bytes have come.
  bool header_in() const { return header_in_; }

  // Whether every byte that the page is drawn from has come.
  bool page_in() const { return needed_ && bytes_.size() >= *needed_; }

  // The bytes kept so far, the file's from its start.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> release() { return std::move(bytes_); }

  // How many bytes the file has handed over, kept or not.
  uint64_t taken() const { return taken_; }

 private:
  void look_for_table_end();

  int32_t page_;
  std::vector<uint8_t> bytes_;
  bool header_in_ = false;
  std::optional<uint64_t> needed_;  // bytes from the start the page needs, once known
  uint64_t page_length_ = 0;        // the bytes of the page's rows
  uint64_t next_record_ = 0;        // while page 1 waits for the table's end
  bool looking_for_table_end_ = false;
  uint64_t taken_ = 0;
};

}  // namespace torvane
