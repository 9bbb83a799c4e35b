/*
 * Pins how the bytes of a KORU header become fields and how those fields place a page in the file.
 * The first two tests work on raw header bytes, through the parser and the magic check. The other
 * two fill in a SourceHeader directly, so plane count and page offset are tested apart from
 * parsing.
 */
#include "common/koru_format.h"

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace torvane {

namespace {

TEST(SourceHeader, ReadsSignedLittleEndianFields) {
  // clang-format off
  const uint8_t header[48] = {
      0x25, 0x00,              //  0 kind: four planes; byte 1 unused
      'K',  'O',  'R',  'U',   //  2 magic
      1,    2,    3,    4,     //  6 not interpreted
      5,    6,    7,    8,     //
      0x28, 0x00,              // 14 row_bytes 40
      0x2C, 0x01,              // 16 rows 300
      9,    9,    9,    9,     // 18 not interpreted
      0xFF, 0x7F,              // 22 pages 32767
      0x00, 0x80,              // 24 page_stride -32768
      0,    0,    0,    0,  0, // 26 not interpreted
      0,    0,    0,    0,  0, //
      0x30, 0x00,              // 36 table_start 48
      0xFE, 0xFF,              // 38 table_end -2
      0,    0,    0,    0,     // 40 not interpreted
      0,    0,    0,    0,     //
  };
  // clang-format on
  SourceHeader parsed = parse_source_header(header);
  EXPECT_EQ(parsed.kind, 0x25);
  EXPECT_EQ(parsed.row_bytes, 40);
  EXPECT_EQ(parsed.rows, 300);
  EXPECT_EQ(parsed.pages, 32767);
  // Bytes 00 80 are 0x8000 low byte first, so -32768 as a signed 16-bit value; read high byte
  // first they would give 128.
  EXPECT_EQ(parsed.page_stride, -32768);
  EXPECT_EQ(parsed.table_start, 48);
  EXPECT_EQ(parsed.table_end, -2);
  EXPECT_TRUE(has_magic(header));
}

TEST(SourceHeader, MagicIsExactlyBytesTwoToFive) {
  const Bytes good = koru_header({});
  EXPECT_TRUE(has_magic(good.data()));

  struct Damage {
    size_t offset;
    uint8_t byte;
    bool accepted;
  };
  const Damage cases[] = {
      {2, 'k', false}, {3, 'o', false}, {4, 'r', false},  {5, 'u', false},  // lower case
      {2, 'X', false}, {3, 'X', false}, {4, 'X', false},  {5, 'X', false},  // any one byte
      {1, 'K', true},  {6, 'X', true},  {47, 0xFF, true}, {0, 0xFF, true},  // outside it
  };
  for (const Damage& c : cases) {
    // A fresh copy for each case, so one case's damage cannot decide the next one's result.
    Bytes header = good;
    header[c.offset] = c.byte;
    EXPECT_EQ(has_magic(header.data()), c.accepted) << "byte " << c.offset;
  }
}

// The whole byte has to match: 0x24 and 0x26 are its neighbours, and 0xA5 is 0x25 with the top bit
// set.
TEST(SourceHeader, OnlyKind0x25HasFourPlanes) {
  const std::pair<uint8_t, int> cases[] = {{0x25, 4}, {0x24, 3}, {0x26, 3}, {0x00, 3}, {0xA5, 3}};
  for (auto [kind, planes] : cases) {
    SourceHeader header;
    header.kind = kind;
    EXPECT_EQ(plane_count(header), planes) << int{kind};
  }
}

// Pages count from 1, and the offset is (page - 1) * page_stride + table_end + 4: stride 300,
// table_end 100 and page 2 give 300 + 100 + 4 = 404. A negative result is returned as it is, not
// clamped to zero. Even the extreme cases, near plus and minus 1.07 billion, fit in 32 bits.
TEST(PageOffset, UsesSigned32BitArithmetic) {
  struct Case {
    int16_t page_stride;
    int16_t table_end;
    int32_t page;
    int32_t expected;
  };
  const Case cases[] = {
      {300, 100, 1, 104},
      {300, 100, 2, 404},
      {300, 100, 3, 704},
      {0, 100, 9, 104},                                     // every page the same bytes
      {32767, 32767, 32767, 32766 * 32767 + 32767 + 4},     // beyond 16 bits
      {-32768, 48, 2, -32768 + 52},                         // negative stride
      {-32768, -32768, 32767, 32766 * -32768 - 32768 + 4},  // most negative
  };
  for (const Case& c : cases) {
    SourceHeader header;
    header.page_stride = c.page_stride;
    header.table_end = c.table_end;
    EXPECT_EQ(page_offset(header, c.page), c.expected)
        << "stride " << c.page_stride << " table_end " << c.table_end << " page " << c.page;
  }
}

}  // namespace

}  // namespace torvane
