/*
 * Checks how TargetWriter gathers writes and reports failure, using a MemoryTarget that records
 * the size of each write it receives and can fail a chosen one.
 */
#include "target_writer.h"

#include <gtest/gtest.h>

#include "test_support.h"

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
  // The last five pieces still hold 15 of the 16 bytes, so five more do not fit: reserving them
  // sends the fourth 15, and the flush sends the final 5.
  uint8_t* room = writer.reserve(5);
  ASSERT_NE(room, nullptr);
  for (int i = 0; i < 5; ++i) room[i] = static_cast<uint8_t>(0x50 + i);
  expected.insert(expected.end(), room, room + 5);
  ASSERT_TRUE(writer.flush());

  EXPECT_EQ(target.contents(), expected);
  // Five 3-byte pieces fill 15 of the 16 bytes; the sixth sends them on.
  EXPECT_EQ(target.write_sizes(), (std::vector<size_t>{15, 15, 15, 15, 5}));
}

TEST(TargetWriter, AFailedWriteIsReportedFromThenOn) {
  MemoryTarget target(/*failing_write=*/1);
  TargetWriter writer(target, 4);
  const uint8_t piece[4] = {1, 2, 3, 4};
  EXPECT_TRUE(writer.write(piece, 4));   // fills the buffer
  EXPECT_FALSE(writer.write(piece, 1));  // handing it on fails
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(writer.reserve(1), nullptr);
  EXPECT_FALSE(writer.flush());
  // The one entry is the failed attempt itself; after it, neither reserve nor flush may reach the
  // target again.
  EXPECT_EQ(target.write_sizes().size(), 1u);
}

}  // namespace
