#include "draw/picture_layout.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/fakes.h"

namespace torvane {

namespace {

// A source that delivers zeros at every offset, as /dev/zero does, whatever
// size it told; it fails after many reads, so that a reading without end
// shows as a failure, not as a test that never ends.
class EndlessZeros : public ByteSource {
 public:
  explicit EndlessZeros(Bytes start) : start_(std::move(start)) {}
  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    if (++reads > 1000) return -EIO;
    for (size_t i = 0; i < size; ++i) into[i] = offset + i < start_.size() ? start_[offset + i] : 0;
    return static_cast<int64_t>(size);
  }
  int64_t size() override { return static_cast<int64_t>(start_.size()); }
  int reads = 0;

 private:
  Bytes start_;
};

// The .DAT table is searched for its end up to the size the source told,
// however much more the source would deliver.
TEST(PictureLayout, TheDatTableSearchStopsAtTheSize) {
  struct Case {
    const char* what;
    Bytes start;  // what lies within the size
    Status problem;
  };
  const Case cases[] = {
      {"nothing told", {}, Status::kNotAPicture},
      {"a header, then zeros", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Status::kNotAPicture},
      // n = 4 points past the size: a table the file cuts short.
      {"a header whose table is cut", {1, 1, 1, 4, 0, 0, 0, 0, 0, 0}, Status::kDatTableCut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EndlessZeros zeros(c.start);
    SourceReader reader(zeros, 64);
    const LayoutResult result = read_picture_layout(reader, c.start.size(), {}, nullptr);
    EXPECT_EQ(result.status, c.problem);
    EXPECT_LT(zeros.reads, 10);
  }
}

}  // namespace

}  // namespace torvane
