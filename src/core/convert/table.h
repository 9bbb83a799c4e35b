#pragma once

// The table conversion: the .DAT header and table (layout in dat_format.h)
// made from a KORU header and table.

#include <array>
#include <cstdint>

#include "common/dat_format.h"
#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/status.h"
#include "common/target_writer.h"

namespace torvane {

using TargetHeaderBytes = std::array<uint8_t, kTargetHeaderSize>;
using TargetEntryBytes = std::array<uint8_t, kTargetEntrySize>;

// n, the size the table should have in the target.
int16_t table_bytes(int16_t table_start, int16_t table_end);

TargetHeaderBytes make_target_header(const SourceHeader& header);

// The entry for one whole 4-byte record: FF FF for a terminator.
TargetEntryBytes make_target_entry(const uint8_t* record);

// Writes the target header and the converted table.
Status convert_table(const SourceHeader& header, SourceReader& source, TargetWriter& target);

}  // namespace torvane
