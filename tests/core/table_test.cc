/*
 * Checks how the picture's table is converted, first piece by piece and then as a whole. The
 * header and entry tests compare single results with worked bytes, mostly at the edges of 16-bit
 * arithmetic. The later tests run convert_table over files built in memory, where with_records
 * lays out the input and table_of runs the conversion and drops the header bytes, so that they
 * compare entries alone.
 */
#include "convert/table.h"

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace torvane {

namespace {

// The difference of the table offsets is halved towards zero to give n. Its low byte is stored
// first, then n / 256, again rounded towards zero. So n = -300 gives D4 FF, as -300 / 256 is -1,
// but n = -2 gives FE 00, which is not -2 in little-endian form.
TEST(TargetHeader, LowBytesAndTruncatedTableSize) {
  struct Case {
    int row_bytes, rows, pages, table_start, table_end;
    TargetHeaderBytes expected;
  };
  const Case cases[] = {
      {40, 200, 2, 48, 64, {0x28, 0xC8, 0x02, 0x08, 0x00, 0, 0, 0}},    // n = 8
      {40, 300, 1, 48, 57, {0x28, 0x2C, 0x01, 0x04, 0x00, 0, 0, 0}},    // rows 300; n = 9/2 = 4
      {0, 0, 0, 52, 48, {0x00, 0x00, 0x00, 0xFE, 0x00, 0, 0, 0}},       // n = -2: FE 00
      {0, 0, 0, 648, 48, {0x00, 0x00, 0x00, 0xD4, 0xFF, 0, 0, 0}},      // n = -300: D4 FF
      {0, 0, 0, 48, 48 + 1024, {0, 0, 0, 0x00, 0x02, 0, 0, 0}},         // n = 512
      // Around the high byte's steps: a divisor off by one shows here.
      {0, 0, 0, 48, 48 + 510, {0, 0, 0, 0xFF, 0x00, 0, 0, 0}},          // n = 255
      {0, 0, 0, 48, 48 + 1022, {0, 0, 0, 0xFF, 0x01, 0, 0, 0}},         // n = 511
      {0, 0, 0, 48 + 510, 48, {0, 0, 0, 0x01, 0x00, 0, 0, 0}},          // n = -255: -255 / 256 is 0
      {-1, -2, -32768, 0, 0, {0xFF, 0xFE, 0x00, 0x00, 0x00, 0, 0, 0}},  // negative fields
      // 32767 - (-32768) wraps to -1 in 16 bits, and -1 / 2 is 0.
      {0, 0, 0, -32768, 32767, {0, 0, 0, 0x00, 0x00, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SourceHeader header;
    header.row_bytes = static_cast<int16_t>(c.row_bytes);
    header.rows = static_cast<int16_t>(c.rows);
    header.pages = static_cast<int16_t>(c.pages);
    header.table_start = static_cast<int16_t>(c.table_start);
    header.table_end = static_cast<int16_t>(c.table_end);
    EXPECT_EQ(make_target_header(header), c.expected)
        << "table " << c.table_start << ".." << c.table_end;
  }
}

TEST(TargetEntry, KeyLowByteAndValueHalvedAwayFromZero) {
  struct Case {
    int key, value;
    TargetEntryBytes expected;
  };
  // Plain division would turn 5 into 2 and -3 into -1; here they become 3 and -2 (FE). The low
  // byte is taken after halving, so 511 becomes 256 and is stored as 00. Key -256 has low byte 00,
  // so its sign must be tested before it is cut to a byte.
  const Case cases[] = {
      {3, 10, {0x03, 0x05}},
      {7, 5, {0x07, 0x03}},
      {0, 0, {0x00, 0x00}},
      {1, -3, {0x01, 0xFE}},
      {1, 1, {0x01, 0x01}},
      {1, 511, {0x01, 0x00}},
      {300, 2, {0x2C, 0x01}},
      {1, -1, {0x01, 0xFF}},
      {1, -32768, {0x01, 0x00}},
      {1, 32767, {0x01, 0x00}},
      {32767, -4, {0xFF, 0xFE}},
      // A negative key, whatever the other bytes, is the terminator.
      {-1, 10, {0xFF, 0xFF}},
      {-32768, 0, {0xFF, 0xFF}},
      {-256, 6, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    Bytes record(4);
    put_le16(record, 0, c.key);
    put_le16(record, 2, c.value);
    EXPECT_EQ(make_target_entry(record.data()), c.expected)
        << "key " << c.key << " value " << c.value;
  }
}

// Runs the table phase on `file` and returns what it wrote after the header.
Bytes table_of(const Bytes& file, int table_start) {
  MemorySource source(file);
  SourceReader reader(source, 16);
  uint8_t header_bytes[48];
  // Leaves the reader at byte 48, which the case with a negative table_start depends on.
  reader.take(48, header_bytes);
  SourceHeader header;
  header.table_start = static_cast<int16_t>(table_start);
  MemoryTarget target;
  TargetWriter writer(target, 64);
  EXPECT_EQ(convert_table(header, reader, writer), Status::kOk);
  // Finishing comes before the contents are read, since output may still sit in the writer's
  // buffer.
  EXPECT_TRUE(writer.finish().ok());
  return Bytes(target.contents().begin() + 8, target.contents().end());
}

// Takes the file by value, so one header can serve several calls.
Bytes with_records(Bytes file, std::initializer_list<std::pair<int, int>> records) {
  for (auto [key, value] : records) {
    file.resize(file.size() + 4);
    put_le16(file, file.size() - 4, key);
    put_le16(file, file.size() - 2, value);
  }
  return file;
}

TEST(ConvertTable, CopiesEntriesUntilTheTerminator) {
  const Bytes header(48, 0);
  // A record of zeros is an ordinary entry; only the negative key stops the copying, and {9, 9}
  // after it is left out.
  const Bytes file = with_records(header, {{3, 10}, {7, 5}, {0, 0}, {-1, 0}, {9, 9}});
  EXPECT_EQ(table_of(file, 48), (Bytes{0x03, 0x05, 0x07, 0x03, 0x00, 0x00, 0xFF, 0xFF}));

  const Bytes first = with_records(header, {{-1, 0}, {3, 10}});
  EXPECT_EQ(table_of(first, 48), (Bytes{0xFF, 0xFF}));
}

TEST(ConvertTable, TableStartIsFollowedAndNegativeStartReadsOnFromTheHeader) {
  Bytes file = with_records(Bytes(48, 0), {{1, 2}, {-1, 0}, {5, 6}, {-1, 0}});
  // 56 is 48 plus two records of 4 bytes, so reading begins at {5, 6}.
  EXPECT_EQ(table_of(file, 56), (Bytes{0x05, 0x03, 0xFF, 0xFF}));
  EXPECT_EQ(table_of(file, -8), (Bytes{0x01, 0x01, 0xFF, 0xFF}));
}

TEST(ConvertTable, ARecordCutShortEndsTheTableWithATerminator) {
  const Bytes whole = with_records(Bytes(48, 0), {{3, 10}, {7, 5}});
  // With 2 or 3 bytes left the key 7 is complete, yet no entry is written for it.
  for (size_t cut = 0; cut < 4; ++cut) {
    Bytes file(whole.begin(), whole.end() - 4 + static_cast<long>(cut));
    EXPECT_EQ(table_of(file, 48), (Bytes{0x03, 0x05, 0xFF, 0xFF})) << cut << " bytes of record 2";
  }
  // A table that starts past the end of the source.
  EXPECT_EQ(table_of(whole, 30000), (Bytes{0xFF, 0xFF}));
}

TEST(ConvertTable, FailuresAreReported) {
  const Bytes file = with_records(Bytes(48, 0), {{3, 10}, {-1, 0}});
  SourceHeader header;
  header.table_start = 48;

  // Nothing has been read before convert_table, so the first read, which fails, is its own.
  MemorySource failing_source(file, /*failing_read=*/1);
  SourceReader reader(failing_source, 16);
  MemoryTarget target;
  TargetWriter writer(target, 64);
  EXPECT_EQ(convert_table(header, reader, writer), Status::kReadFailed);

  MemorySource source(file);
  SourceReader good_reader(source, 16);
  MemoryTarget failing_target(/*failing_write=*/1);
  // Two bytes cannot hold even the header, so the failing write happens inside convert_table, not
  // at a later finish().
  TargetWriter small_writer(failing_target, 2);
  EXPECT_EQ(convert_table(header, good_reader, small_writer), Status::kWriteFailed);
}

}  // namespace

}  // namespace torvane
