#include "convert/pages.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/pictures.h"
#include "support/reference_converter.h"

namespace torvane {

namespace {

TEST(RowMasks, FollowTheSixRowCycle) {
  // Row, then checker A, checker B, diagonal A, diagonal B, as tabulated for
  // the format.
  const int table[6][5] = {
      {1, 0x55, 0xAA, 0x24, 0x92}, {2, 0xAA, 0x55, 0x92, 0x49}, {3, 0x55, 0xAA, 0x49, 0x24},
      {4, 0xAA, 0x55, 0x24, 0x92}, {5, 0x55, 0xAA, 0x92, 0x49}, {6, 0xAA, 0x55, 0x49, 0x24},
  };
  for (int cycle = 0; cycle < 3; ++cycle) {
    for (const auto& line : table) {
      const int row = line[0] + 6 * cycle;
      RowMasks three = row_masks(false, row);
      EXPECT_EQ(three.plane[0], line[1]) << "row " << row;
      EXPECT_EQ(three.plane[1], 0xFF) << "row " << row;
      EXPECT_EQ(three.plane[2], line[3]) << "row " << row;
      EXPECT_EQ(three.plane[3], 0x00) << "row " << row;
      RowMasks four = row_masks(true, row);
      EXPECT_EQ(four.plane[0], line[3]) << "row " << row;
      EXPECT_EQ(four.plane[1], line[4]) << "row " << row;
      EXPECT_EQ(four.plane[2], line[1]) << "row " << row;
      EXPECT_EQ(four.plane[3], line[2]) << "row " << row;
    }
  }
}

struct PageRun {
  Status outcome;
  Bytes written;
  std::vector<std::pair<int32_t, int32_t>> progress;
};

PageRun convert(const Bytes& file, const SourceHeader& header, uint64_t start = 48,
                size_t buffer = 32) {
  MemorySource source(file);
  SourceReader reader(source, buffer);
  reader.seek(static_cast<int64_t>(start));
  MemoryTarget target;
  TargetWriter writer(target, 64);
  PageRun run;
  run.outcome = convert_pages(header, reader, writer, [&run](int32_t page, int32_t pages) {
    run.progress.emplace_back(page, pages);
    return true;
  });
  // The outcome under test may be a failure; the bytes written are kept either way.
  static_cast<void>(writer.finish());
  run.written = target.contents();
  return run;
}

SourceHeader plain_header(int row_bytes, int rows, int pages, int page_stride, bool four = false) {
  SourceHeader header;
  header.kind = four ? 0x25 : 0x00;
  header.row_bytes = static_cast<int16_t>(row_bytes);
  header.rows = static_cast<int16_t>(rows);
  header.pages = static_cast<int16_t>(pages);
  header.page_stride = static_cast<int16_t>(page_stride);
  header.table_end = 44;  // pages then start at 44 + 4 = 48
  return header;
}

TEST(CombineRow, EachPlaneBecomesItsTexture) {
  struct Case {
    const char* what;
    int planes;
    uint8_t set;  // bit k: plane k holds 0xFF, else 0x00
    int row;
    uint8_t expected;
  };
  const Case cases[] = {
      {"plane 1 passes whole", 3, 0b0010, 1, 0xFF},
      {"plane 1 passes whole", 3, 0b0010, 4, 0xFF},
      {"plane 0 checker, odd row", 3, 0b0001, 1, 0x55},
      {"plane 0 checker, even row", 3, 0b0001, 2, 0xAA},
      {"plane 2 diagonal", 3, 0b0100, 1, 0x24},
      {"plane 2 diagonal", 3, 0b0100, 2, 0x92},
      {"plane 2 diagonal", 3, 0b0100, 3, 0x49},
      {"plane 2 diagonal again", 3, 0b0100, 4, 0x24},
      {"planes 0 and 2", 3, 0b0101, 1, 0x75},
      {"no plane", 3, 0b0000, 1, 0x00},
      {"plane 3 is not read in three-plane rows", 3, 0b1000, 1, 0x00},
      {"all four planes", 4, 0b1111, 1, 0xFF},
      {"all four planes", 4, 0b1111, 5, 0xFF},
      {"plane 3 checker, odd row", 4, 0b1000, 1, 0xAA},
      {"plane 3 checker, even row", 4, 0b1000, 2, 0x55},
      {"planes 0 and 1", 4, 0b0011, 1, 0xB6},
      {"plane 0 diagonal", 4, 0b0001, 3, 0x49},
      {"plane 2 checker", 4, 0b0100, 1, 0x55},
  };
  for (const Case& c : cases) {
    // Two bytes a plane: every byte of a row gets the same mask.
    Bytes row(8, 0);
    for (int k = 0; k < c.planes; ++k) {
      if (c.set >> k & 1) row[2 * k] = row[2 * k + 1] = 0xFF;
    }
    if (c.planes == 3 && (c.set & 0b1000)) row[6] = row[7] = 0xFF;
    // A page of c.row such rows: the last one has the masks of row c.row.
    Bytes file(48, 0);
    for (int r = 0; r < c.row; ++r)
      file.insert(file.end(), row.begin(), row.begin() + 2 * c.planes);
    file.insert(file.end(), row.begin() + 2 * c.planes, row.end());  // after the page: unread
    const PageRun run = convert(file, plain_header(2, c.row, 1, 0, c.planes == 4));
    ASSERT_EQ(run.written.size(), 2u * static_cast<size_t>(c.row));
    const uint8_t* out = run.written.data() + run.written.size() - 2;
    EXPECT_EQ(out[0], c.expected) << c.what << ", row " << c.row;
    EXPECT_EQ(out[1], c.expected) << c.what << ", row " << c.row;
  }
}

TEST(CombineRow, TheWidestAndTheBaselineFoldGiveTheSameBytes) {
  // Every row length up to past three 32-byte blocks, in every phase of the
  // masks, held to the plain rule; each row in buffers of its own size, so
  // that a block read or written past either end shows under the sanitizers.
  uint32_t state = 12345;
  for (int planes = 3; planes <= 4; ++planes) {
    for (size_t row_bytes = 0; row_bytes <= 100; ++row_bytes) {
      for (int row = 1; row <= 6; ++row) {
        std::vector<uint8_t> source(planes * row_bytes);
        for (uint8_t& byte : source) {
          state = state * 1103515245u + 12345u;
          byte = static_cast<uint8_t>(state >> 24);
        }
        const RowMasks masks = row_masks(planes == 4, row);
        std::vector<uint8_t> expected(row_bytes);
        for (size_t i = 0; i < row_bytes; ++i)
          for (int plane = 0; plane < planes; ++plane)
            expected[i] |= static_cast<uint8_t>(source[plane * row_bytes + i] & masks.plane[plane]);
        for (FoldInstructions instructions :
             {FoldInstructions::kWidest, FoldInstructions::kBaseline}) {
          std::vector<uint8_t> out(row_bytes);
          combine_row(planes, source.data(), row_bytes, masks, out.data(), instructions);
          EXPECT_EQ(out, expected)
              << planes << " planes, " << row_bytes << " bytes, row " << row
              << (instructions == FoldInstructions::kWidest ? ", widest" : ", baseline");
        }
      }
    }
  }
}

TEST(CombineRow, RunsOfRowsGiveEachRowsOwnBytes) {
  // Runs of up to 8 rows of every length up to past four 32-byte blocks,
  // from every phase of the masks, as the conversion hands them over: each
  // row gets its own masks, as the cycle turns from row to row, and its
  // own bytes (buffers of the run's own size show a block read or written
  // past the run under the sanitizers).
  uint32_t state = 6789;
  for (int planes = 3; planes <= 4; ++planes) {
    for (size_t row_bytes = 0; row_bytes <= 140; ++row_bytes) {
      for (size_t count = 1; count <= 8; ++count) {
        for (int32_t first_row = 1; first_row <= 6; ++first_row) {
          std::vector<uint8_t> source(planes * row_bytes * count);
          for (uint8_t& byte : source) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(state >> 24);
          }
          std::vector<uint8_t> expected(row_bytes * count);
          for (size_t k = 0; k < count; ++k) {
            const RowMasks masks = row_masks(planes == 4, first_row + static_cast<int32_t>(k));
            for (size_t i = 0; i < row_bytes; ++i)
              for (int plane = 0; plane < planes; ++plane)
                expected[k * row_bytes + i] |= static_cast<uint8_t>(
                    source[(k * planes + plane) * row_bytes + i] & masks.plane[plane]);
          }
          std::vector<uint8_t> out(row_bytes * count);
          combine_run(planes, source.data(), row_bytes, count, first_row, out.data());
          ASSERT_EQ(out, expected) << planes << " planes, " << row_bytes << " bytes, " << count
                                   << " rows from row " << first_row;
        }
      }
    }
  }
}

TEST(ConvertPages, RowCountRestartsOnEveryPage) {
  // Two pages of three rows of one byte; plane 0 of every row is FF.
  Bytes file(48, 0);
  for (int i = 0; i < 6; ++i) file.insert(file.end(), {0xFF, 0x00, 0x00});
  PageRun run = convert(file, plain_header(1, 3, 2, 9));
  EXPECT_EQ(run.outcome, Status::kOk);
  EXPECT_EQ(run.written, (Bytes{0x55, 0xAA, 0x55, 0x55, 0xAA, 0x55}));
  EXPECT_EQ(run.progress, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 2}}));
}

TEST(ConvertPages, PageStrideZeroConvertsTheSameBytesEveryPage) {
  Bytes file(48, 0);
  file.insert(file.end(), {0x00, 0xF0, 0x00, 0x00, 0x0F, 0x00});
  PageRun run = convert(file, plain_header(1, 2, 3, 0));
  EXPECT_EQ(run.written, (Bytes{0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F}));
}

TEST(ConvertPages, BytesTheSourceDoesNotDeliverAreZero) {
  // A row of two bytes a plane, cut after plane 1's first byte.
  Bytes file(48, 0);
  file.insert(file.end(), {0xFF, 0xFF, 0x81});
  PageRun run = convert(file, plain_header(2, 2, 1, 0));
  EXPECT_EQ(run.outcome, Status::kOk);
  EXPECT_EQ(run.written, (Bytes{0x55 | 0x81, 0x55, 0x00, 0x00}));
}

TEST(ConvertPages, RowsWiderThanFortyBytesConvertInFull) {
  const int width = 300;
  Bytes file(48, 0);
  for (int plane = 0; plane < 4; ++plane) {
    for (int i = 0; i < width; ++i) file.push_back(plane == 3 ? 0xFF : 0x00);
  }
  PageRun run = convert(file, plain_header(width, 1, 1, 0, /*four=*/true), 48, 100);
  EXPECT_EQ(run.written, Bytes(width, 0xAA));
}

TEST(ConvertPages, NegativeAndZeroCountsConvertNothing) {
  const Bytes file(200, 0xFF);
  struct Case {
    const char* what;
    int row_bytes, rows, pages;
    size_t progress_lines;
  };
  const Case cases[] = {
      {"pages 0", 1, 1, 0, 0},     {"pages negative", 1, 1, -3, 0},
      {"rows 0", 1, 0, 2, 2},      {"rows negative", 1, -1, 2, 2},
      {"row_bytes 0", 0, 5, 2, 2}, {"row_bytes negative", -40, 5, 2, 2},
  };
  for (const Case& c : cases) {
    PageRun run = convert(file, plain_header(c.row_bytes, c.rows, c.pages, 10));
    EXPECT_EQ(run.outcome, Status::kOk) << c.what;
    EXPECT_TRUE(run.written.empty()) << c.what;
    EXPECT_EQ(run.progress.size(), c.progress_lines) << c.what;
  }
}

TEST(ConvertPages, ANegativePageOffsetReadsOnFromThePosition) {
  // table_end -100 puts page 1 at -96: the reading goes on from byte 50.
  Bytes file(48, 0);
  file.insert(file.end(), {0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x22, 0x00, 0x00});
  SourceHeader header = plain_header(1, 2, 1, 0);
  header.table_end = -100;
  PageRun run = convert(file, header, 50);
  EXPECT_EQ(run.written, (Bytes{0x11, 0x22}));
}

// Read through a buffer, and borrowed in blocks that rows straddle.
TEST(ConvertPages, MatchesThePlainRulesOnVariedPictures) {
  for (size_t lent_block : {0, 16, 100}) {
    for (bool four : {false, true}) {
      for (int row_bytes : {1, 3, 8, 41}) {
        const Bytes picture = sample_picture(four, row_bytes, 7, 3);
        MemorySource source(picture, 0, nullptr, {}, SourceLending{.lends = lent_block > 0});
        SourceReader reader(source, ByteBuffer(64), lent_block);
        reader.seek(64);  // just past the table
        MemoryTarget target;
        TargetWriter writer(target, 64);
        ASSERT_EQ(convert_pages(parse_source_header(picture.data()), reader, writer,
                                [](int32_t, int32_t) { return true; }),
                  Status::kOk);
        ASSERT_TRUE(writer.finish().ok());
        const Bytes expected = *reference_dat(picture);
        // The reference's pages follow the 8-byte header and the 4-entry table.
        EXPECT_EQ(target.contents(), Bytes(expected.begin() + 16, expected.end()))
            << (four ? "four" : "three") << " planes, row_bytes " << row_bytes << ", lent block "
            << lent_block;
        if (lent_block > 0) {
          EXPECT_EQ(source.reads(), 0) << "every byte was borrowed";
        }
      }
    }
  }
}

// Where the source ends inside plane 0 of a row, the bytes it delivered are
// written and the rest of the page goes to the target as zeros to skip,
// joined with the pages after it into one hole.
TEST(ConvertPages, ARowCutInsidePlaneZeroEndsInZerosToSkip) {
  constexpr int kWidth = 32760;  // three rows of it make more than the smallest hole
  Bytes file(48, 0);
  file.insert(file.end(), {0xFF, 0x0F, 0xF0, 0x81, 0x42, 0x24, 0x18, 0x99, 0x66, 0xFF});
  SourceHeader header = plain_header(kWidth, 3, 2, 0, /*four=*/true);
  MemorySource source(file);
  SourceReader reader(source, 64);
  reader.seek(48);
  MemoryTarget target;
  TargetWriter writer(target, 64);
  ASSERT_EQ(convert_pages(header, reader, writer, [](int32_t, int32_t) { return true; }),
            Status::kOk);
  ASSERT_TRUE(writer.finish().ok());
  // Row 1 of a four-plane page masks plane 0 with 0x24; page 2 starts at 48
  // too.
  Bytes row(10);
  for (size_t i = 0; i < row.size(); ++i) row[i] = file[48 + i] & 0x24;
  Bytes expected = row;
  expected.resize(3 * kWidth, 0);
  expected.insert(expected.end(), row.begin(), row.end());
  expected.resize(6 * kWidth, 0);
  EXPECT_EQ(target.contents(), expected);
  EXPECT_EQ(target.written(), 20u);
  EXPECT_EQ(target.holes(), (std::vector<MemoryTarget::Hole>{{10, 3 * kWidth - 10},
                                                             {3 * kWidth + 10, 3 * kWidth - 10}}));
  EXPECT_EQ(backed_page_bytes(header, 48, file.size()), 20u);
}

TEST(ConvertPages, FailuresStopTheConversion) {
  const Bytes file(48 + 3 * 100, 0x5A);
  {
    MemorySource source(file, /*failing_read=*/2);
    SourceReader reader(source, 16);
    MemoryTarget target;
    TargetWriter writer(target, 64);
    EXPECT_EQ(convert_pages(plain_header(4, 20, 1, 0), reader, writer,
                            [](int32_t, int32_t) { return true; }),
              Status::kReadFailed);
  }
  {
    MemorySource source(file);
    SourceReader reader(source, 16);
    MemoryTarget target(/*failing_write=*/1);
    TargetWriter writer(target, 8);
    int pages_seen = 0;
    EXPECT_EQ(convert_pages(plain_header(4, 20, 5, 0), reader, writer,
                            [&pages_seen](int32_t, int32_t) {
                              ++pages_seen;
                              return true;
                            }),
              Status::kWriteFailed);
    EXPECT_EQ(pages_seen, 1);
  }
}

// Borrowed bytes that the source could not deliver read as zeros; the
// conversion is a read failure wherever that happens, even in the block
// that holds the last row.
TEST(ConvertPages, BorrowedBytesThatCouldNotBeHadAreAReadFailure) {
  const Bytes file(48 + 3 * 100, 0x5A);
  const SourceHeader header = plain_header(4, 25, 1, 0);
  auto convert_lent = [&](int failing_lend, int* lends) {
    MemorySource source(file, 0, nullptr, {},
                        SourceLending{.lends = true, .failing_lend = failing_lend});
    SourceReader reader(source, ByteBuffer(16), /*lent_block=*/64);
    reader.seek(48);
    MemoryTarget target;
    TargetWriter writer(target, 16);
    const Status outcome =
        convert_pages(header, reader, writer, [](int32_t, int32_t) { return true; });
    *lends = source.lends();
    return outcome;
  };
  int lends = 0;
  ASSERT_EQ(convert_lent(0, &lends), Status::kOk);
  ASSERT_GT(lends, 2);
  for (int failing_lend : {1, 2, lends}) {
    int ignored = 0;
    EXPECT_EQ(convert_lent(failing_lend, &ignored), Status::kReadFailed)
        << "lend " << failing_lend << " of " << lends;
  }
}

}  // namespace

}  // namespace torvane
