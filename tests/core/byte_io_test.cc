#include "common/byte_io.h"

#include <gtest/gtest.h>

#include "common/source_reader.h"
#include "support/fakes.h"

namespace torvane {

namespace {

// Reading and lending from a source in memory, at its edges and past them.
TEST(BytesSource, ReadsAndLendsUpToItsEndAndNothingPast) {
  struct Case {
    const char* what;
    uint64_t offset;
    size_t size;
    size_t delivered;  // and lent
  };
  const Case cases[] = {
      {"all of it", 0, 5, 5},
      {"more than it holds", 0, 9, 5},
      {"its last byte", 4, 1, 1},
      {"across its end", 3, 4, 2},
      {"at its end", 5, 1, 0},
      {"past its end", 6, 1, 0},
      {"far past its end", UINT64_MAX, 1, 0},
      {"nothing, from the start", 0, 0, 0},
  };
  const Bytes contents = {10, 11, 12, 13, 14};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BytesSource source(contents);
    Bytes into(c.size + 1, 0xAA);
    EXPECT_EQ(source.read_at(c.offset, into.data(), c.size), static_cast<int64_t>(c.delivered));
    for (size_t i = 0; i < c.delivered; ++i) EXPECT_EQ(into[i], contents[c.offset + i]);
    EXPECT_EQ(into[c.delivered], 0xAA);  // nothing written past what was delivered

    const LentBytes lent = source.lend(c.offset, c.size);
    ASSERT_NE(lent.bytes, nullptr);  // a source in memory always lends
    EXPECT_EQ(lent.size, c.delivered);
    for (size_t i = 0; i < lent.size; ++i) EXPECT_EQ(lent.bytes[i], contents[c.offset + i]);
  }
}

// A target that writes every byte it is given, and has no holes of its own.
class WrittenTarget : public TargetFile {
 public:
  IoResult write(const uint8_t* bytes, size_t size) override {
    sizes.push_back(size);
    if (sizes.size() == failing_write) return IoResult::failure(ENOSPC);
    contents.insert(contents.end(), bytes, bytes + size);
    return IoResult::success();
  }
  IoResult commit() override { return IoResult::success(); }
  std::vector<size_t> sizes;
  size_t failing_write = 0;
  Bytes contents;
};

// Where a target has no holes, zeros to skip are written, 64 KiB at a time.
TEST(TargetFile, ZerosSkippedAreWrittenWhereThereAreNoHoles) {
  constexpr size_t kPiece = 64 * 1024;
  WrittenTarget target;
  ASSERT_TRUE(target.skip_zeros(2 * kPiece + 5).ok());
  EXPECT_EQ(target.sizes, (std::vector<size_t>{kPiece, kPiece, 5}));
  EXPECT_EQ(target.contents, Bytes(2 * kPiece + 5, 0));

  WrittenTarget failing;
  failing.failing_write = 2;
  EXPECT_EQ(failing.skip_zeros(3 * kPiece).error, ENOSPC);
  EXPECT_EQ(failing.sizes.size(), 2u);  // no write after the one that failed
}

// The reader's window at the source's end and past it, and a window wider
// than the buffer.
TEST(SourceReader, WindowsAtAndPastTheEnd) {
  struct Case {
    const char* what;
    int64_t position;
    size_t wanted;
    size_t size;  // of the window
  };
  const Case cases[] = {
      {"from the start, within the buffer", 0, 4, 4},
      {"wider than the buffer", 0, 20, 8},
      {"across the end", 10, 8, 2},
      {"at the end", 12, 4, 0},
      {"past the end", 40, 4, 0},
  };
  Bytes contents(12);
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(contents);
    SourceReader reader(source, 8);
    reader.seek(c.position);
    const SourceReader::Window window = reader.window(c.wanted);
    ASSERT_NE(window.bytes, nullptr);
    // At least what was wanted lies there where the buffer holds it; the
    // window may reach further, never past the source's end.
    EXPECT_GE(window.size, std::min(c.size, c.wanted));
    EXPECT_LE(window.size, contents.size() - std::min<size_t>(contents.size(), c.position));
    for (size_t i = 0; i < window.size; ++i)
      EXPECT_EQ(window.bytes[i], contents[static_cast<size_t>(c.position) + i]);
    EXPECT_EQ(reader.position(), static_cast<uint64_t>(c.position));  // a window does not move it
  }
}

}  // namespace

}  // namespace torvane
