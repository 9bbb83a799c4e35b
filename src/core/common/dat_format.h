#pragma once

// .DAT monochrome files.
//
// A .DAT file is an 8-byte header, the converted table and the pages.
// Numbers are little-endian.
//
//   offset size field        content
//   ------ ---- -----------  ------------------------------------------------
//      0     1  row_bytes    low byte of the source's row_bytes
//      1     1  rows         low byte of the source's rows
//      2     1  pages        low byte of the source's pages
//      3     2  table_bytes  n = (table_end - table_start) / 2 in signed 16-bit
//                            arithmetic, truncating: byte 3 is n's low byte,
//                            byte 4 the low byte of n / 256 (truncating), so
//                            n = -2 gives FE 00 and n = -300 gives D4 FF
//      5     3  reserved     zero
//
// The table follows at offset 8: one 2-byte entry for each source record
// from table_start, read on whatever table_end says, up to the first record
// with a negative key, whose entry is the terminator FF FF.
//
//   entry byte 0  key_low     low byte of the record's key
//   entry byte 1  half_value  low byte of value / 2 + value % 2 (both
//                             truncating): half, rounded away from zero
//
// A record that the source does not deliver whole ends the table as the
// terminator does, so every table ends in FF FF.
//
// The pages follow the table: `rows` rows of `row_bytes` bytes for each page,
// one bit plane with 8 pixels a byte, with nothing between them.

#include <cstddef>
#include <cstdint>

namespace torvane {

constexpr size_t kTargetHeaderSize = 8;
constexpr size_t kTargetEntrySize = 2;
constexpr uint8_t kTerminatorByte = 0xFF;  // 11111111, twice: the table's last entry

// True for the entry FF FF: the table's end, or an ordinary entry of those
// bytes.
inline bool is_terminator_entry(const uint8_t* entry) {
  return entry[0] == kTerminatorByte && entry[1] == kTerminatorByte;
}

namespace dat_offset {
constexpr size_t kRowBytes = 0;
constexpr size_t kRows = 1;
constexpr size_t kPages = 2;
constexpr size_t kTableBytes = 3;
constexpr size_t kReserved = 5;
constexpr size_t kTable = 8;
}  // namespace dat_offset

}  // namespace torvane
