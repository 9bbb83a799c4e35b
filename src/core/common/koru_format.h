#pragma once

// KORU picture files.
//
// A KORU file is a 48-byte header, a table of 4-byte records and a run of
// equally sized pages. Numbers are little-endian; 16-bit fields are signed.
//
//   offset size field        meaning
//   ------ ---- -----------  ------------------------------------------------
//      0     1  kind         0x25 ('%'): four planes per row; else three
//      1     1               not interpreted
//      2     4  magic        "KORU", compared byte for byte, case matters
//      6     8               not interpreted
//     14     2  row_bytes    bytes per plane per row, 8 pixels per byte
//     16     2  rows         rows per page
//     18     4               not interpreted
//     22     2  pages        number of pages
//     24     2  page_stride  distance from one page's start to the next
//     26    10               not interpreted
//     36     2  table_start  file offset of the first table record
//     38     2  table_end    file offset just past the table
//     40     8               not interpreted
//
// Table record, 4 bytes, a run of them from table_start:
//      0     2  key          signed; a negative key (byte 1 >= 0x80) ends it
//      2     2  value        signed
//
// Page p (from 1) has its first row at (p - 1) * page_stride + table_end + 4,
// computed in signed 32-bit arithmetic; the four bytes before it are not
// interpreted. A page is `rows` rows; a row is plane 0, plane 1, plane 2 and,
// in four-plane files, plane 3, each `row_bytes` bytes, with nothing between
// rows. Fields at 0x8000 or above read as negative numbers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "source_reader.h"
#include "status.h"

namespace torvane {

constexpr size_t kSourceHeaderSize = 48;
constexpr size_t kTableRecordSize = 4;
constexpr uint8_t kFourPlaneKind = 0x25;  // '%'
constexpr char kKoruMagic[4] = {'K', 'O', 'R', 'U'};

namespace koru_offset {
constexpr size_t kKind = 0;
constexpr size_t kMagic = 2;
constexpr size_t kRowBytes = 14;
constexpr size_t kRows = 16;
constexpr size_t kPages = 22;
constexpr size_t kPageStride = 24;
constexpr size_t kTableStart = 36;
constexpr size_t kTableEnd = 38;
}  // namespace koru_offset

// The four bytes before each page's first row.
constexpr int32_t kPageLeadBytes = 4;

struct SourceHeader {
  uint8_t kind = 0;
  int16_t row_bytes = 0;
  int16_t rows = 0;
  int16_t pages = 0;
  int16_t page_stride = 0;
  int16_t table_start = 0;
  int16_t table_end = 0;
};

// Takes the interpreted fields out of the 48 header bytes.
SourceHeader parse_source_header(const uint8_t* header_bytes);

// The 48 header bytes that hold `header`, with the magic; every byte that is
// not interpreted is zero. For the programs that write sample pictures.
std::array<uint8_t, kSourceHeaderSize> make_source_header(const SourceHeader& header);

// True when bytes 2 to 5 of the header are exactly "KORU".
bool has_magic(const uint8_t* header_bytes);

// True when a whole table record ends the table: its key is negative.
bool is_terminator(const uint8_t* record);

// Reads the table records from table_start (a negative one leaves the
// position where it is), up to and with the first terminator or the first
// record that the source cuts short, and leaves the position after them.
// `visit(record, whole)` sees each; it returns false to stop the walk,
// which then ends in Status::kCancelled.
template <typename Visit>
Status walk_table(const SourceHeader& header, SourceReader& source, Visit&& visit) {
  source.seek(header.table_start);
  uint8_t scratch[kTableRecordSize];
  for (;;) {
    const SourceReader::Taken record = source.take(kTableRecordSize, scratch);
    if (record.bytes == nullptr) return Status::kReadFailed;
    const bool whole = record.delivered == kTableRecordSize;
    if (!visit(record.bytes, whole)) return Status::kCancelled;
    if (!whole || is_terminator(record.bytes)) return Status::kOk;
  }
}

// What reading a KORU header from the start of a file found.
struct KoruHeaderRead {
  // kOk; kKoruHeaderCut where the file ends before byte 48; kNotKoru where
  // bytes 2 to 5 are not "KORU", or the file ends before them; kReadFailed,
  // with `error` saying why.
  Status status = Status::kReadFailed;
  SourceHeader header;  // kOk only
  // The bytes as read, zero past `delivered`: the start of some other
  // format where the magic is missing.
  std::array<uint8_t, kSourceHeaderSize> bytes{};
  size_t delivered = 0;
  int error = 0;
};

// Reads the 48 header bytes from offset 0 and leaves the position after
// what the source delivered.
KoruHeaderRead read_koru_header(SourceReader& source);

bool has_four_planes(const SourceHeader& header);
int plane_count(const SourceHeader& header);

// The bytes the pages make in a .DAT: pages * rows * row_bytes, or 0 where
// any of them is 0 or less.
uint64_t page_bytes(const SourceHeader& header);

// File position of page `page`'s first row; may be negative.
int32_t page_offset(const SourceHeader& header, int32_t page);

// Where each page starts being read, page 1 first, in a source of `size`
// bytes whose table was read up to `after_table`: at its offset where that
// is not negative, else where the reading of the page before it (or, for
// page 1, of the table) stopped. Reading a page moves the position on by
// what the source delivers of it, so a page that starts at or past the end
// lies wholly past it.
std::vector<uint64_t> page_read_starts(const SourceHeader& header, uint64_t after_table,
                                       uint64_t size);

// The bytes of the converted pages that the source's bytes make: the rows
// it delivers whole, and of a row it cuts short as much as lies in plane 0,
// the row's whole width where plane 0 is whole. All after them is zero.
uint64_t backed_page_bytes(const SourceHeader& header, uint64_t after_table, uint64_t size);

}  // namespace torvane
