#pragma once

// .DAT monochrome files, and the table conversion.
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

#include <array>
#include <cstdint>

#include "outcome.h"
#include "source_format.h"
#include "source_reader.h"
#include "target_writer.h"

constexpr size_t kTargetHeaderSize = 8;
constexpr size_t kTargetEntrySize = 2;
constexpr uint8_t kTerminatorByte = 0xFF;

using TargetHeaderBytes = std::array<uint8_t, kTargetHeaderSize>;
using TargetEntryBytes = std::array<uint8_t, kTargetEntrySize>;

// n, the size the table should have in the target.
int16_t table_bytes(int16_t table_start, int16_t table_end);

TargetHeaderBytes make_target_header(const SourceHeader& header);

// The entry for one whole 4-byte record: FF FF for a terminator.
TargetEntryBytes make_target_entry(const uint8_t* record);

bool is_terminator(const uint8_t* record);

// Writes the target header and the converted table.
Outcome convert_table(const SourceHeader& header, SourceReader& source, TargetWriter& target);
