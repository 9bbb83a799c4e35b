#pragma once

// The bytes that one page of a picture is drawn from, kept as a file
// arrives a piece at a time, which is how an image viewer's loader is
// handed it: the header, the bytes up to the page's rows, and the rows, and
// nothing after them. A KORU page p starts at
// (p - 1) * page_stride + table_end + 4, or, where that is negative, where
// the reading of the page before it stopped, back to the table's end, found
// by looking at the records as they arrive. A .DAT is kept whole, since its
// shape is known only from its size.
//
// Bytes that can make no picture are not kept: once the first of them say
// so (no "KORU" and a .DAT header's reserved bytes not zero, a KORU header
// that reads as text, or no .DAT table's end within the longest table), the
// picture is refused and only counted from then on, so that a stream
// without end costs nothing.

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

  // Whether the bytes that came say that they are no picture, whatever may
  // follow them.
  bool refused() const { return refused_; }

  // The bytes kept so far, the file's from its start.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> release() { return std::move(bytes_); }

  // How many bytes the file has handed over, kept or not.
  uint64_t taken() const { return taken_; }

 private:
  void read_header();
  void look_for_table_end();
  void look_for_dat_table_end();
  // The bytes from the start that the page needs, with the reading after
  // the table stopping at `after_table`.
  uint64_t needed_after(uint64_t after_table) const;
  void refuse();

  int32_t page_;
  std::vector<uint8_t> bytes_;
  bool header_in_ = false;
  bool refused_ = false;
  SourceHeader fields_;
  std::optional<uint64_t> needed_;  // bytes from the start the page needs, once known
  uint64_t page_length_ = 0;        // the bytes of the page's rows
  uint64_t next_record_ = 0;        // while the KORU table's end is looked for
  bool looking_for_table_end_ = false;
  bool maybe_dat_ = false;       // no "KORU": a .DAT, until its table shows otherwise
  uint64_t next_dat_entry_ = 0;  // while the .DAT table's end is looked for
  uint64_t taken_ = 0;
};

}  // namespace torvane
