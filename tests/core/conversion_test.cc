#include "convert/conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/koru_format.h"
#include "support/fakes.h"
#include "support/pictures.h"
#include "support/reference_converter.h"

namespace torvane {

namespace {

// A target that records, in order, the sizes it was told to expect and to
// reserve, and can refuse either.
class SizedTarget : public MemoryTarget {
 public:
  std::vector<std::string> calls;
  bool refuse_expected_size = false;
  bool refuse_preallocation = false;

  IoResult expect_size(uint64_t size) override {
    calls.push_back("expect_size " + std::to_string(size));
    return refuse_expected_size ? IoResult::failure(EFBIG) : IoResult::success();
  }
  IoResult preallocate(uint64_t size) override {
    calls.push_back("preallocate " + std::to_string(size));
    return refuse_preallocation ? IoResult::failure(ENOSPC) : IoResult::success();
  }
};

struct Converted {
  Status status;
  std::vector<std::string> calls;
  std::vector<std::string> progress;  // "page/pages", as the progress was told
  Bytes dat;
};

Converted convert(const Bytes& picture, SizedTarget& target, int cancel_at_page = 0,
                  int failing_read = 0) {
  MemorySource source(picture, failing_read);
  SourceReader reader(source, 16);
  TargetWriter writer(target, 16);
  Converted result;
  const PageProgress progress = [&](int32_t page, int32_t pages) {
    result.progress.push_back(std::to_string(page) + "/" + std::to_string(pages));
    return page != cancel_at_page;
  };
  result.status = convert_picture(reader, picture.size(), writer, progress);
  static_cast<void>(writer.finish());
  result.calls = target.calls;
  result.dat = target.contents();
  return result;
}

// The sample's pages make 2 * 7 * 3 = 42 bytes after the .DAT's header and table.
constexpr uint64_t kPageBytes = 42;

TEST(Conversion, AWholePictureIsToldItsSizeThenEveryPage) {
  const Bytes picture = sample_picture(/*four_planes=*/false);
  const Bytes expected = *reference_dat(picture);
  SizedTarget target;
  const Converted done = convert(picture, target);
  EXPECT_EQ(done.status, Status::kOk);
  EXPECT_EQ(done.dat, expected);
  // Every byte of the pages is backed by the source: all are reserved.
  const std::string size = std::to_string(expected.size());
  EXPECT_EQ(done.calls, (std::vector<std::string>{"expect_size " + size, "preallocate " + size}));
  EXPECT_EQ(done.progress, (std::vector<std::string>{"1/2", "2/2"}));
}

// The rows past the source's end are zeros and need no room: the target
// expects its whole size, and reserves only what the source's rows make.
TEST(Conversion, ACutPictureReservesOnlyTheRowsItHas) {
  const Bytes whole = sample_picture(/*four_planes=*/false);
  const auto first_row = static_cast<size_t>(page_offset(parse_source_header(whole.data()), 1));
  const size_t source_row = 3 * 3;  // three planes of 3 bytes
  struct Case {
    const char* what;
    size_t length;
    uint64_t backed;  // the bytes of the .DAT's pages that the source makes
  };
  const Case cases[] = {
      {"cut where page 1 begins", first_row, 0},
      {"two rows of page 1 and a byte", first_row + 2 * source_row + 1, 2 * 3 + 1},
      {"cut inside plane 1 of row 3", first_row + 2 * source_row + 4, 3 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.length));
    const Bytes expected = *reference_dat(cut);
    const uint64_t before_pages = expected.size() - kPageBytes;
    SizedTarget target;
    const Converted done = convert(cut, target);
    EXPECT_EQ(done.status, Status::kOk);
    EXPECT_EQ(done.dat, expected);
    EXPECT_EQ(done.calls,
              (std::vector<std::string>{"expect_size " + std::to_string(expected.size()),
                                        "preallocate " + std::to_string(before_pages + c.backed)}));
  }
}

TEST(Conversion, StopsAtTheFirstRefusal) {
  const Bytes picture = sample_picture(/*four_planes=*/true);
  const std::string size = std::to_string(reference_dat(picture)->size());
  struct Case {
    const char* what;
    bool refuse_expected_size, refuse_preallocation;
    int cancel_at_page;
    Status status;
    std::vector<std::string> calls;
    std::vector<std::string> progress;
  };
  const Case cases[] = {
      {"the size is refused: no room asked for, no page",
       true,
       false,
       0,
       Status::kWriteFailed,
       {"expect_size " + size},
       {}},
      {"the room is refused: no page",
       false,
       true,
       0,
       Status::kWriteFailed,
       {"expect_size " + size, "preallocate " + size},
       {}},
      {"the progress says stop before page 2",
       false,
       false,
       2,
       Status::kCancelled,
       {"expect_size " + size, "preallocate " + size},
       {"1/2", "2/2"}},
      {"the progress says stop before page 1",
       false,
       false,
       1,
       Status::kCancelled,
       {"expect_size " + size, "preallocate " + size},
       {"1/2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SizedTarget target;
    target.refuse_expected_size = c.refuse_expected_size;
    target.refuse_preallocation = c.refuse_preallocation;
    const Converted done = convert(picture, target, c.cancel_at_page);
    EXPECT_EQ(done.status, c.status);
    EXPECT_EQ(done.calls, c.calls);
    EXPECT_EQ(done.progress, c.progress);
  }
}

// Neither a file without the magic nor one whose header is cut is a KORU
// picture to convert; nothing is told to the target or written.
TEST(Conversion, NotKoruWritesNothing) {
  Bytes no_magic = sample_picture(/*four_planes=*/false);
  no_magic[2] = 'k';
  Bytes header_cut = sample_picture(/*four_planes=*/false);
  header_cut.resize(40);
  for (const Bytes& file : {no_magic, header_cut, Bytes{}}) {
    SCOPED_TRACE(file.size());
    SizedTarget target;
    const Converted done = convert(file, target);
    EXPECT_EQ(done.status, Status::kNotKoru);
    EXPECT_TRUE(done.calls.empty());
    EXPECT_TRUE(done.progress.empty());
    EXPECT_TRUE(done.dat.empty());
  }
}

TEST(Conversion, AFailedReadOfTheHeaderIsAReadFailure) {
  SizedTarget target;
  const Converted done =
      convert(sample_picture(/*four_planes=*/false), target, 0, /*failing_read=*/1);
  EXPECT_EQ(done.status, Status::kReadFailed);
  EXPECT_TRUE(done.calls.empty());
}

}  // namespace

}  // namespace torvane
