#include "common/target_writer.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace torvane {

namespace {

TEST(TargetWriter, GathersSmallWritesIntoBufferSizedOnes) {
  MemoryTarget target;
  TargetWriter writer(target, 16);
  Bytes expected;
  for (int i = 0; i < 20; ++i) {
    const uint8_t piece[3] = {static_cast<uint8_t>(i), 0xA0, static_cast<uint8_t>(0xFF - i)};
    ASSERT_TRUE(writer.write(piece, 3));
    expected.insert(expected.end(), piece, piece + 3);
  }
  uint8_t* room = writer.reserve(5);
  ASSERT_NE(room, nullptr);
  for (int i = 0; i < 5; ++i) room[i] = static_cast<uint8_t>(0x50 + i);
  expected.insert(expected.end(), room, room + 5);
  ASSERT_TRUE(writer.finish().ok());

  EXPECT_EQ(target.contents(), expected);
  // Five 3-byte pieces fill 15 of the 16 bytes; the sixth sends them on.
  EXPECT_EQ(target.write_sizes(), (std::vector<size_t>{15, 15, 15, 15, 5}));
}

// A full buffer hands on only the bytes up to the last whole page of the
// file, so that the next write starts at a page; a hole, and the end, hand
// on everything. The bytes come out the same either way.
TEST(TargetWriter, AFullBufferHandsOnWholePagesOfTheFile) {
  constexpr size_t kPage = 4096;
  struct Case {
    const char* name;
    int hole_after;  // the piece after which a hole is skipped, or -1
  };
  const Case cases[] = {{"no hole", -1}, {"a hole", 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTarget target;
    TargetWriter writer(target, 3 * kPage + 100);
    Bytes expected;
    for (int i = 0; i < 40; ++i) {
      uint8_t* room = writer.reserve(1000);
      ASSERT_NE(room, nullptr);
      for (size_t at = 0; at < 1000; ++at) room[at] = static_cast<uint8_t>(i * 7 + at);
      expected.insert(expected.end(), room, room + 1000);
      if (i == c.hole_after) {
        ASSERT_TRUE(writer.skip_zeros(TargetWriter::kSmallestHole + 3));
        expected.resize(expected.size() + TargetWriter::kSmallestHole + 3, 0);
      }
    }
    ASSERT_TRUE(writer.finish().ok());

    EXPECT_EQ(target.contents(), expected);
    const std::vector<size_t>& sizes = target.write_sizes();
    const std::vector<uint64_t>& offsets = target.write_offsets();
    ASSERT_GE(sizes.size(), 4u);
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
      const uint64_t end = offsets[i] + sizes[i];
      const bool before_hole = !target.holes().empty() && target.holes()[0].offset == end;
      if (!before_hole) {
        EXPECT_EQ(end % kPage, 0u) << "write " << i;
      }
    }
  }
}

// A target said to be large enough moves the buffer to large pages, with
// what it holds, where the target backs buffers with them; otherwise the
// buffer stays. The bytes come out the same.
TEST(TargetWriter, BytesBufferedBeforeTheSizeIsKnownKeepTheirPlace) {
  constexpr size_t kBuffer = ByteBuffer::kLargePage;
  struct Case {
    const char* name;
    uint64_t expected_size;
    bool large_pages;
    std::vector<size_t> told;  // the buffers the target is told of
  };
  const Case cases[] = {
      {"large, in large pages", 3 * kBuffer, true, {kBuffer}},
      {"small, in large pages", 100, true, {}},
      {"large, in small pages", 3 * kBuffer, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTarget target;
    target.large_pages = c.large_pages;
    TargetWriter writer(target, kBuffer);
    const uint8_t table[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(writer.write(table, sizeof table));
    ASSERT_TRUE(writer.expect_size(c.expected_size).ok());
    Bytes expected(table, table + sizeof table);
    for (int i = 0; i < 3; ++i) {
      uint8_t* room = writer.reserve(kBuffer / 2);
      ASSERT_NE(room, nullptr);
      for (size_t at = 0; at < kBuffer / 2; ++at) room[at] = static_cast<uint8_t>(i + at / 7);
      expected.insert(expected.end(), room, room + kBuffer / 2);
    }
    ASSERT_TRUE(writer.finish().ok());
    EXPECT_EQ(target.contents(), expected);
    EXPECT_EQ(target.large_page_buffers, c.told);
  }
}

TEST(TargetWriter, AFailedWriteIsReportedFromThenOn) {
  MemoryTarget target(/*failing_write=*/1);
  TargetWriter writer(target, 4);
  const uint8_t piece[4] = {1, 2, 3, 4};
  EXPECT_TRUE(writer.write(piece, 4));   // fills the buffer
  EXPECT_FALSE(writer.write(piece, 1));  // handing it on fails
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(writer.reserve(1), nullptr);
  EXPECT_EQ(writer.finish().error, ENOSPC);
  EXPECT_EQ(target.write_sizes().size(), 1u);
}

// Finishing flushes and then commits; the first failure is the one kept,
// and after it nothing is put in place.
TEST(TargetWriter, FinishingKeepsTheFirstFailureAndCommitsOnlyWhatWasWritten) {
  struct Case {
    const char* what;
    int failing_write;
    bool fail_commit;
    int expected_error;
    int expected_commits;
  };
  const Case cases[] = {
      {"all well", 0, false, 0, 1},
      {"the last write fails", 2, false, ENOSPC, 0},
      {"the write fails, and the commit would", 2, true, ENOSPC, 0},
      {"the commit fails", 0, true, EIO, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryTarget target(c.failing_write);
    target.fail_commit = c.fail_commit;
    TargetWriter writer(target, 4);
    const uint8_t piece[4] = {1, 2, 3, 4};
    EXPECT_TRUE(writer.write(piece, 4));
    EXPECT_TRUE(writer.write(piece, 2));  // sends the first four on
    EXPECT_EQ(writer.finish().error, c.expected_error);
    EXPECT_EQ(target.commits(), c.expected_commits);
    if (c.expected_commits == 1) {
      EXPECT_EQ(target.contents(), (Bytes{1, 2, 3, 4, 1, 2}));
    }
  }
}

// Zeros to skip that follow one another are joined; a run of at least
// kSmallestHole goes to the target as a hole, a shorter one is written with
// the bytes around it. The contents are the same either way.
TEST(TargetWriter, LongRunsOfZerosBecomeHolesAndShortOnesAreWritten) {
  constexpr uint64_t kHole = TargetWriter::kSmallestHole;
  const uint8_t piece[3] = {7, 8, 9};
  MemoryTarget target;
  TargetWriter writer(target, 16);
  ASSERT_TRUE(writer.write(piece, 3));
  ASSERT_TRUE(writer.skip_zeros(5));  // short: written
  ASSERT_TRUE(writer.write(piece, 3));
  ASSERT_TRUE(writer.skip_zeros(kHole - 1));  // joined with the next: a hole
  ASSERT_TRUE(writer.skip_zeros(1));
  ASSERT_TRUE(writer.write(piece, 3));
  ASSERT_TRUE(writer.skip_zeros(kHole));  // at the end: a hole
  EXPECT_EQ(writer.bytes_taken(), 9 + 5 + 2 * kHole);
  ASSERT_TRUE(writer.finish().ok());

  EXPECT_EQ(target.holes(), (std::vector<MemoryTarget::Hole>{{11, kHole}, {14 + kHole, kHole}}));
  EXPECT_EQ(target.written(), 14u);
  Bytes expected = {7, 8, 9, 0, 0, 0, 0, 0, 7, 8, 9};
  expected.resize(expected.size() + kHole, 0);
  expected.insert(expected.end(), piece, piece + 3);
  expected.resize(expected.size() + kHole, 0);
  EXPECT_EQ(target.contents(), expected);
}

TEST(TargetWriter, AFailedHoleIsReportedFromThenOn) {
  MemoryTarget target(/*failing_write=*/2);
  TargetWriter writer(target, 16);
  const uint8_t piece[2] = {1, 2};
  ASSERT_TRUE(writer.write(piece, 2));
  ASSERT_TRUE(writer.skip_zeros(TargetWriter::kSmallestHole));
  EXPECT_FALSE(writer.write(piece, 2));  // the write before the hole, then the hole, which fails
  EXPECT_FALSE(writer.skip_zeros(1));
  EXPECT_EQ(writer.finish().error, ENOSPC);
  EXPECT_EQ(target.contents(), (Bytes{1, 2}));
}

}  // namespace

}  // namespace torvane
