#include "table.h"

#include "common/bytes.h"

namespace torvane {

int16_t table_bytes(int16_t table_start, int16_t table_end) {
  // The difference wraps as a 16-bit number would; C++ division truncates.
  auto difference = static_cast<int16_t>(table_end - table_start);
  return static_cast<int16_t>(difference / 2);
}

TargetHeaderBytes make_target_header(const SourceHeader& header) {
  const int16_t n = table_bytes(header.table_start, header.table_end);
  return TargetHeaderBytes{
      low_byte(header.row_bytes),
      low_byte(header.rows),
      low_byte(header.pages),
      low_byte(n),
      low_byte(n / 256),
      0,
      0,
      0,
  };
}

TargetEntryBytes make_target_entry(const uint8_t* record) {
  if (is_terminator(record)) return TargetEntryBytes{kTerminatorByte, kTerminatorByte};
  const int value = read_le16_signed(record + 2);
  return TargetEntryBytes{record[0], low_byte(value / 2 + value % 2)};
}

Status convert_table(const SourceHeader& header, SourceReader& source, TargetWriter& target) {
  const TargetHeaderBytes target_header = make_target_header(header);
  if (!target.write(target_header.data(), target_header.size())) return Status::kWriteFailed;
  static constexpr TargetEntryBytes kTerminator{kTerminatorByte, kTerminatorByte};
  const Status walk = walk_table(header, source, [&target](const uint8_t* record, bool whole) {
    // A record the source cuts short ends the table as a terminator does.
    const TargetEntryBytes entry = whole ? make_target_entry(record) : kTerminator;
    return target.write(entry.data(), entry.size());
  });
  // The walk stops early only where a write failed.
  return walk == Status::kCancelled ? Status::kWriteFailed : walk;
}

}  // namespace torvane
