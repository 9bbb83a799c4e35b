#include "common/source_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fakes.h"

namespace torvane {

namespace {

Bytes counting_bytes(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

// What a plain file read gives: the bytes from `position` that exist, then zeros.
Bytes expected_take(const Bytes& file, uint64_t position, size_t size) {
  Bytes expected(size, 0);
  for (size_t i = 0; i < size && position + i < file.size(); ++i) expected[i] = file[position + i];
  return expected;
}

TEST(SourceReader, MatchesPlainReadsAcrossBufferEdgesAndTheEnd) {
  const Bytes file = counting_bytes(50);
  // A buffer of 8 bytes puts an edge inside most takes.
  for (uint64_t start = 0; start <= 60; ++start) {
    for (size_t size = 0; size <= 30; ++size) {
      MemorySource source(file);
      SourceReader reader(source, 8);
      reader.seek(static_cast<int64_t>(start));
      Bytes scratch(size);
      SourceReader::Taken taken = reader.take(size, scratch.data());
      ASSERT_NE(taken.bytes, nullptr);
      const size_t available =
          start < file.size() ? std::min<size_t>(size, file.size() - start) : 0;
      ASSERT_EQ(Bytes(taken.bytes, taken.bytes + size), expected_take(file, start, size))
          << "start " << start << " size " << size;
      ASSERT_EQ(taken.delivered, available);
      ASSERT_EQ(reader.position(), start + available);
    }
  }
}

// Borrowed in blocks of every size that puts an edge inside most takes and
// windows, or from a source that lends nothing, which is read instead.
TEST(SourceReader, BorrowedBlocksMatchPlainReadsAcrossTheirEdgesAndTheEnd) {
  const Bytes file = counting_bytes(50);
  for (bool lends : {true, false}) {
    for (size_t lent_block : {1, 3, 8, 64}) {
      for (uint64_t start = 0; start <= 60; ++start) {
        for (size_t size = 0; size <= 30; ++size) {
          const std::string where = "block " + std::to_string(lent_block) +
                                    (lends ? "" : ", read") + ", start " + std::to_string(start) +
                                    " size " + std::to_string(size);
          const size_t available =
              start < file.size() ? std::min<size_t>(size, file.size() - start) : 0;
          MemorySource source(file, 0, nullptr, {}, SourceLending{.lends = lends});
          SourceReader reader(source, ByteBuffer(8), lent_block);
          reader.seek(static_cast<int64_t>(start));
          const SourceReader::Window window = reader.window(size);
          ASSERT_NE(window.bytes, nullptr) << where;
          // Whole where the source has the bytes, unless a read buffer limits it.
          const size_t seen = std::min(window.size, size);
          if (lends) {
            ASSERT_EQ(seen, available) << where;
          }
          ASSERT_EQ(Bytes(window.bytes, window.bytes + seen), expected_take(file, start, seen))
              << where;
          Bytes scratch(size);
          const SourceReader::Taken taken = reader.take(size, scratch.data());
          ASSERT_NE(taken.bytes, nullptr) << where;
          ASSERT_EQ(Bytes(taken.bytes, taken.bytes + size), expected_take(file, start, size))
              << where;
          ASSERT_EQ(taken.delivered, available) << where;
          ASSERT_EQ(reader.position(), start + available) << where;
          if (lends) {
            ASSERT_EQ(source.reads(), 0) << where;
          }
        }
      }
    }
  }
}

// A source that says of some blocks to read them, as a file mapped in
// small pages does, is read there and asked again at the next block.
TEST(SourceReader, BlocksTheSourceSaysToReadAreReadAndTheNextAreBorrowed) {
  const Bytes file = counting_bytes(200);
  for (int every : {1, 2, 3}) {
    for (size_t lent_block : {8, 16, 64}) {
      for (size_t step : {1, 5, 16, 23}) {
        const std::string where = "every " + std::to_string(every) + ", block " +
                                  std::to_string(lent_block) + ", step " + std::to_string(step);
        int lends = 0;
        MemorySource source(
            file, 0, nullptr, {},
            SourceLending{.lends = true, .lend_counter = &lends, .read_instead_every = every});
        SourceReader reader(source, ByteBuffer(8), lent_block);
        Bytes seen;
        Bytes scratch(step);
        for (;;) {
          const SourceReader::Taken taken = reader.take(step, scratch.data());
          ASSERT_NE(taken.bytes, nullptr) << where;
          seen.insert(seen.end(), taken.bytes, taken.bytes + taken.delivered);
          if (taken.delivered < step) break;
        }
        ASSERT_EQ(seen, file) << where;
        ASSERT_EQ(reader.error(), 0) << where;
        EXPECT_GT(source.reads(), 0) << where;
        // Asked again block after block, not read from the first refusal on.
        if (every > 1) {
          EXPECT_GE(lends, static_cast<int>(file.size() / lent_block) / 2) << where;
          EXPECT_GT(source.lends(), 0) << where;
        }
      }
    }
  }
}

TEST(SourceReader, SequentialTakesAgreeWithTheFile) {
  const Bytes file = counting_bytes(1000);
  MemorySource source(file);
  SourceReader reader(source, 64);
  Bytes scratch(64);
  uint64_t position = 0;
  for (size_t size : {3, 40, 1, 17, 40, 64, 0, 39}) {
    for (int repeat = 0; repeat < 5; ++repeat) {
      SourceReader::Taken taken = reader.take(size, scratch.data());
      ASSERT_EQ(Bytes(taken.bytes, taken.bytes + size), expected_take(file, position, size));
      position += size;
    }
  }
  // Every byte of the file is fetched once, a buffer at a time.
  EXPECT_LE(source.reads(), 1000 / 64 + 2);
}

// A source that keeps the size of every read asked of it.
class ReadSizeRecorder : public MemorySource {
 public:
  using MemorySource::MemorySource;
  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    sizes.push_back(size);
    return MemorySource::read_at(offset, into, size);
  }
  std::vector<size_t> sizes;
};

// Reads that begin small give the same bytes as plain reads, wherever the
// takes start and end, and each read doubles the last up to the buffer's
// size, but for one that a take needs larger.
TEST(SourceReader, ReadsThatBeginSmallMatchPlainReadsAndDouble) {
  const Bytes file = counting_bytes(50);
  for (uint64_t start = 0; start <= 60; ++start) {
    for (size_t size = 0; size <= 30; ++size) {
      ReadSizeRecorder source(file);
      SourceReader reader(source, ByteBuffer(16));
      reader.begin_reads_at(2);
      reader.seek(static_cast<int64_t>(start));
      Bytes scratch(size);
      for (uint64_t position = start; position < file.size() + size; position += size) {
        const SourceReader::Taken taken = reader.take(size, scratch.data());
        ASSERT_NE(taken.bytes, nullptr);
        ASSERT_EQ(Bytes(taken.bytes, taken.bytes + size), expected_take(file, position, size))
            << "start " << start << " size " << size << " at " << position;
        if (size == 0) break;
      }
    }
  }
  const struct {
    size_t take;
    std::vector<size_t> reads;
  } cases[] = {
      // 2 + 4 + 8 + 16 + 16 bytes, and a last read that comes short at the end
      {1, {2, 4, 8, 16, 16, 16}},
      // a take of 5 needs 5 bytes where the reads are smaller
      {5, {5, 5, 8, 16, 16, 16}},
      // a take larger than the buffer is read a buffer at a time, its rest
      // by the read that follows
      {20, {16, 4, 16, 16}},
  };
  for (const auto& [take, reads] : cases) {
    ReadSizeRecorder source(file);
    SourceReader reader(source, ByteBuffer(16));
    reader.begin_reads_at(2);
    Bytes scratch(take);
    while (reader.take(take, scratch.data()).delivered == take) {
    }
    EXPECT_EQ(source.sizes, reads) << "takes of " << take;
  }
}

TEST(SourceReader, NegativeSeekLeavesThePositionAlone) {
  const Bytes file = counting_bytes(20);
  MemorySource source(file);
  SourceReader reader(source, 8);
  reader.seek(5);
  reader.seek(-1);
  reader.seek(INT64_MIN);
  EXPECT_EQ(reader.position(), 5u);
  uint8_t scratch[2];
  SourceReader::Taken taken = reader.take(2, scratch);
  EXPECT_EQ(taken.bytes[0], file[5]);
}

TEST(SourceReader, ReadsPastAKnownEndCostNoFurtherCalls) {
  MemorySource source(counting_bytes(10));
  SourceReader reader(source, 64);
  uint8_t scratch[16];
  reader.take(16, scratch);  // shows where the source ends
  const int reads = source.reads();
  for (int64_t position : {10, 11, 5000, 1 << 30}) {
    reader.seek(position);
    SourceReader::Taken taken = reader.take(16, scratch);
    EXPECT_EQ(taken.delivered, 0u);
    EXPECT_EQ(Bytes(taken.bytes, taken.bytes + 16), Bytes(16, 0));
  }
  EXPECT_EQ(source.reads(), reads);
}

TEST(SourceReader, AFailedReadIsReported) {
  MemorySource source(counting_bytes(100), /*failing_read=*/2);
  SourceReader reader(source, 8);
  uint8_t scratch[8];
  EXPECT_NE(reader.take(8, scratch).bytes, nullptr);
  EXPECT_EQ(reader.take(8, scratch).bytes, nullptr);
  EXPECT_EQ(reader.error(), EIO);
}

// A borrowed block whose bytes the source could not deliver reads as the
// zeros that took their place; the reader says so at once, and the next
// block is not borrowed.
TEST(SourceReader, BorrowedBytesThatCouldNotBeHadAreReported) {
  MemorySource source(counting_bytes(100), 0, nullptr, {},
                      SourceLending{.lends = true, .failing_lend = 2});
  SourceReader reader(source, ByteBuffer(8), /*lent_block=*/8);
  uint8_t scratch[8];
  EXPECT_NE(reader.take(8, scratch).bytes, nullptr);
  EXPECT_EQ(reader.error(), 0);
  const SourceReader::Taken zeros = reader.take(8, scratch);
  ASSERT_NE(zeros.bytes, nullptr);
  EXPECT_EQ(Bytes(zeros.bytes, zeros.bytes + 8), Bytes(8, 0));
  EXPECT_EQ(reader.error(), EIO);
  EXPECT_EQ(reader.take(8, scratch).bytes, nullptr);
  EXPECT_EQ(source.lends(), 2);
}

}  // namespace

}  // namespace torvane
