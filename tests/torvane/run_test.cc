#include "torvane/run.h"

#include <gtest/gtest.h>

#include "support/console_texts.h"
#include "support/file_fakes.h"
#include "support/pictures.h"
#include "support/reference_converter.h"

namespace torvane {

namespace {

// The run sequence against the in-memory file system, with a UTF-8 console
// so the expectations read as text.
struct RunResult {
  int status;
  std::string output;
};

RunResult run_with(FakeFileSystem& files, const std::vector<std::string>& arguments,
                   const BufferSizes& buffer_sizes = {}) {
  RecordingSink sink;
  Console console(sink, MessageTexts::for_codeset("UTF-8"), /*immediate=*/false);
  const int status = run_torvane(arguments, files, console, buffer_sizes);
  console.flush();
  return RunResult{status, sink.all()};
}

TEST(RunSequence, WrongArgumentCountShowsBannerAndUsage) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"A", "B"}}) {
    FakeFileSystem files;
    files.files["A.KRU"] = sample_picture(false);
    RunResult run = run_with(files, arguments);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_EQ(run.output,
              MessageTexts::for_codeset("UTF-8").banner() + expected_message(Message::kUsage));
    EXPECT_TRUE(files.opened.empty());
    EXPECT_EQ(files.targets_started, 0);
  }
}

TEST(RunSequence, ConvertsAndPutsTheTargetInPlace) {
  for (bool four : {false, true}) {
    FakeFileSystem files;
    const Bytes picture = sample_picture(four, 5, 9, 3);
    files.files["pics/PIC.KRU"] = picture;
    files.files["pics/PIC.DAT"] = bytes_of("old contents");
    RunResult run = run_with(files, {"pics/PIC.whatever"});
    EXPECT_EQ(run.status, kExitSuccess);
    EXPECT_EQ(run.output, progress_text(3));
    EXPECT_EQ(files.files["pics/PIC.DAT"], *reference_dat(picture));
    EXPECT_EQ(files.files["pics/PIC.KRU"], picture);
    EXPECT_EQ(files.live_temporaries(), 0);
  }
}

struct FailureCase {
  const char* what;
  std::map<std::string, Bytes> files;
  std::set<std::string> directories;
  std::set<std::string> read_only;
  bool fail_create = false;
  std::string expected_output;
};

TEST(RunSequence, EachFailureHasItsMessageStatusTwoAndChangesNothing) {
  Bytes bad_magic = sample_picture(false);
  bad_magic[4] = 'r';
  const Bytes picture = sample_picture(false);
  const Bytes old_target = bytes_of("keep me");
  const std::string source_missing = expected_message(Message::kSourceMissing, {"PIC.KRU"});
  const std::string target_failed = expected_message(Message::kTargetFailed, {"PIC.DAT"});
  const std::string wrong_format = expected_message(Message::kWrongFormat, {"PIC.KRU"});
  const FailureCase cases[] = {
      {.what = "no source", .files = {{"PIC.DAT", old_target}}, .expected_output = source_missing},
      {.what = "source is a directory",
       .files = {{"PIC.DAT", old_target}},
       .directories = {"PIC.KRU"},
       .expected_output = source_missing},
      {.what = "target read-only",
       .files = {{"PIC.KRU", picture}, {"PIC.DAT", old_target}},
       .read_only = {"PIC.DAT"},
       .expected_output = target_failed},
      {.what = "target is a directory",
       .files = {{"PIC.KRU", picture}},
       .directories = {"PIC.DAT"},
       .expected_output = target_failed},
      {.what = "no temporary file",
       .files = {{"PIC.KRU", picture}, {"PIC.DAT", old_target}},
       .fail_create = true,
       .expected_output = target_failed},
      {.what = "wrong magic",
       .files = {{"PIC.KRU", bad_magic}, {"PIC.DAT", old_target}},
       .expected_output = wrong_format},
      {.what = "header short",
       .files = {{"PIC.KRU", Bytes(picture.begin(), picture.begin() + 47)},
                 {"PIC.DAT", old_target}},
       .expected_output = wrong_format},
      {.what = "empty source",
       .files = {{"PIC.KRU", {}}, {"PIC.DAT", old_target}},
       .expected_output = wrong_format},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem files;
    files.files = c.files;
    files.directories = c.directories;
    files.read_only = c.read_only;
    files.fail_create = c.fail_create;
    RunResult run = run_with(files, {"PIC"});
    EXPECT_EQ(run.status, kExitFileError);
    EXPECT_EQ(run.output, c.expected_output);
    EXPECT_EQ(files.files, c.files);
    EXPECT_EQ(files.targets_committed, 0);
    EXPECT_EQ(files.live_temporaries(), 0);
  }
}

// Fails the n-th read, then the n-th write, for every n the conversion
// reaches, and checks that each ends with its message and leaves the old
// target as it was. The picture is large enough for several buffers.
TEST(RunSequence, EveryFailedReadOrWriteIsReportedAndLeavesNothing) {
  const Bytes picture = sample_picture(true, 40, 200, 700);  // 22.4 MB in, 5.6 MB out
  const Bytes old_target = bytes_of("keep me");
  for (bool fail_reads : {true, false}) {
    int n = 1;
    for (;; ++n) {
      FakeFileSystem files;
      files.files["PIC.KRU"] = picture;
      files.files["PIC.DAT"] = old_target;
      (fail_reads ? files.failing_read : files.failing_write) = n;
      RunResult run = run_with(files, {"PIC"});
      if (run.status == kExitSuccess) break;  // n is past the last call
      ASSERT_EQ(run.status, kExitFileError) << n;
      const std::string message = fail_reads ? expected_message(Message::kReadError)
                                             : expected_message(Message::kWriteFailed, {"PIC.DAT"});
      ASSERT_GE(run.output.size(), message.size());
      EXPECT_EQ(run.output.substr(run.output.size() - message.size()), message) << n;
      EXPECT_EQ(files.files["PIC.DAT"], old_target) << n;
      EXPECT_EQ(files.live_temporaries(), 0) << n;
    }
    EXPECT_GT(n, 2) << (fail_reads ? "reads" : "writes");
  }
}

TEST(RunSequence, AFailedCommitIsAWriteFailure) {
  FakeFileSystem files;
  files.files["PIC.KRU"] = sample_picture(false);
  files.files["PIC.DAT"] = bytes_of("keep me");
  files.fail_commit = true;
  RunResult run = run_with(files, {"PIC"});
  EXPECT_EQ(run.status, kExitFileError);
  EXPECT_EQ(run.output, progress_text(2) + expected_message(Message::kWriteFailed, {"PIC.DAT"}));
  EXPECT_EQ(files.files["PIC.DAT"], bytes_of("keep me"));
  EXPECT_EQ(files.live_temporaries(), 0);
}

// Another program writing the source while it is read gives bytes of
// neither version: grown, cut short or rewritten in place, a source that
// changed between its opening and the last read is a read error.
TEST(RunSequence, ASourceThatChangesWhileItIsReadIsAReadError) {
  const Bytes picture = sample_picture(true, 40, 200, 20);  // several reads
  const int64_t size = static_cast<int64_t>(picture.size());
  // How many reads a conversion makes, so that a change can come at the last.
  FakeFileSystem unchanged;
  unchanged.files["PIC.KRU"] = picture;
  ASSERT_EQ(run_with(unchanged, {"PIC"}).status, kExitSuccess);
  const int reads = unchanged.reads;
  ASSERT_GT(reads, 2);
  struct Case {
    const char* what;
    SourceChange change;
  };
  const Case cases[] = {
      {"grows", {.after_read = 1, .stamp = {.size = size + 4096}}},
      {"shrinks", {.after_read = 2, .stamp = {.size = size / 2}}},
      {"rewritten in place", {.after_read = 2, .stamp = {.size = size, .modified_seconds = 1}}},
      {"rewritten by the last read",
       {.after_read = reads, .stamp = {.size = size, .modified_nanoseconds = 1}}},
      {"replaced by another file of that size",
       {.after_read = reads, .stamp = {.inode = 7, .size = size}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem files;
    files.files["PIC.KRU"] = picture;
    files.files["PIC.DAT"] = bytes_of("keep me");
    files.source_change = c.change;
    RunResult run = run_with(files, {"PIC"});
    EXPECT_EQ(run.status, kExitFileError);
    EXPECT_EQ(run.output, progress_text(20) + expected_message(Message::kReadError));
    EXPECT_EQ(files.files["PIC.DAT"], bytes_of("keep me"));
    EXPECT_EQ(files.live_temporaries(), 0);
  }
}

// Bytes that a source lent but could not deliver (a file cut short under
// its mapping, a failing disk) read as zeros; wherever that happens, in the
// header, the table or the last page, the run is a read error that keeps
// the old target.
TEST(RunSequence, BorrowedBytesThatCouldNotBeHadAreAReadError) {
  const Bytes picture = sample_picture(true, 40, 200, 20);
  const BufferSizes sizes{.lent = 64 * 1024};  // several blocks
  int lends = 0;
  FakeFileSystem whole;
  whole.files["PIC.KRU"] = picture;
  whole.source_lending = SourceLending{.lends = true, .lend_counter = &lends};
  ASSERT_EQ(run_with(whole, {"PIC"}, sizes).status, kExitSuccess);
  ASSERT_EQ(whole.files["PIC.DAT"], *reference_dat(picture));
  ASSERT_EQ(whole.reads, 0) << "every byte was borrowed";
  ASSERT_GT(lends, 3);
  for (int failing_lend : {1, 2, lends}) {
    SCOPED_TRACE("lend " + std::to_string(failing_lend) + " of " + std::to_string(lends));
    FakeFileSystem files;
    files.files["PIC.KRU"] = picture;
    files.files["PIC.DAT"] = bytes_of("keep me");
    files.source_lending = SourceLending{.lends = true, .failing_lend = failing_lend};
    RunResult run = run_with(files, {"PIC"}, sizes);
    EXPECT_EQ(run.status, kExitFileError);
    const std::string message = expected_message(Message::kReadError);
    ASSERT_GE(run.output.size(), message.size());
    EXPECT_EQ(run.output.substr(run.output.size() - message.size()), message);
    EXPECT_EQ(files.files["PIC.DAT"], bytes_of("keep me"));
    EXPECT_EQ(files.live_temporaries(), 0);
  }
}

// Memory before files: buffers that cannot be had make nothing at all.
TEST(RunSequence, BuffersThatCannotBeHadCreateNothing) {
  for (BufferSizes sizes :
       {BufferSizes{.read = SIZE_MAX / 2}, BufferSizes{.write = SIZE_MAX / 2}}) {
    FakeFileSystem files;
    files.files["PIC.KRU"] = sample_picture(false);
    RunResult run = run_with(files, {"PIC"}, sizes);
    EXPECT_EQ(run.status, kExitFileError);
    EXPECT_EQ(run.output, expected_message(Message::kTargetFailed, {"PIC.DAT"}));
    EXPECT_EQ(files.targets_started, 0);
    EXPECT_EQ(files.files.count("PIC.DAT"), 0u);
  }
}

// The room for the whole target is asked for once the table is written, so
// that a size that cannot fit fails before any page is converted.
TEST(RunSequence, TheTargetsWholeSizeIsReservedBeforeThePages) {
  const Bytes picture = sample_picture(true, 5, 9, 3);
  {
    FakeFileSystem files;
    files.files["PIC.KRU"] = picture;
    ASSERT_EQ(run_with(files, {"PIC"}).status, kExitSuccess);
    EXPECT_EQ(files.preallocated, files.files["PIC.DAT"].size());
  }
  for (int error : {ENOSPC, EFBIG}) {
    FakeFileSystem files;
    files.files["PIC.KRU"] = picture;
    files.files["PIC.DAT"] = bytes_of("keep me");
    files.failing_preallocate = error;
    RunResult run = run_with(files, {"PIC"});
    EXPECT_EQ(run.status, kExitFileError);
    EXPECT_EQ(run.output, expected_message(Message::kWriteFailed, {"PIC.DAT"}));
    EXPECT_EQ(files.files["PIC.DAT"], bytes_of("keep me"));
    EXPECT_EQ(files.live_temporaries(), 0);
  }
}

// The rows past the source's end are zeros that the target leaves as
// holes, joined where they follow one another; a run shorter than
// kSmallestHole is written. The bytes are the same, and the room reserved
// is that of the data alone: the header, the table and the rows the source
// has bytes of.
TEST(RunSequence, RowsPastTheSourcesEndBecomeHolesAndNeedNoRoom) {
  // Rows of 3 planes of 40 bytes. Page 1 has three rows of bytes and 997 of
  // zeros (39880 bytes, a hole); page 2 one row and 999 of zeros, page 3
  // and 4 none: one hole of 39960 + 2 x 40000 bytes.
  Bytes picture = koru_header({.row_bytes = 40,
                               .rows = 1000,
                               .pages = 4,
                               .page_stride = 200,
                               .table_start = 48,
                               .table_end = 44});
  for (size_t i = 0; i < 300; ++i) picture.push_back(static_cast<uint8_t>(i * 7 + 1));
  picture[49] = 0x80;                          // the table is its terminator alone: 2 bytes
  const uint64_t first_hole_at = 10 + 3 * 40;  // after the three rows of page 1
  const uint64_t hole_at = 10 + 40000 + 40;    // after page 1 and the row of page 2
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "holes kept apart" : "zeros in place");
    FakeFileSystem files;
    files.sparse = sparse;
    files.files["PIC.KRU"] = picture;
    RunResult run = run_with(files, {"PIC"});
    ASSERT_EQ(run.status, kExitSuccess);
    const Bytes expected = *reference_dat(picture);
    ASSERT_EQ(expected.size(), 10 + 4 * 40000u);
    const std::vector<std::pair<uint64_t, uint64_t>> holes = {{first_hole_at, 39880},
                                                              {hole_at, 119960}};
    EXPECT_EQ(files.holes["PIC.DAT"], holes);
    EXPECT_EQ(files.preallocated, 10 + 4 * 40u);
    const Bytes& dat = files.files["PIC.DAT"];
    if (sparse) {
      Bytes data(expected.begin(), expected.begin() + first_hole_at);
      data.insert(data.end(), expected.begin() + hole_at - 40, expected.begin() + hole_at);
      EXPECT_EQ(dat, data);
    } else {
      EXPECT_EQ(dat, expected);
    }
  }
  // A file system whose largest file is smaller than the target refuses the
  // zeros without their being written.
  FakeFileSystem files;
  files.files["PIC.KRU"] = picture;
  files.largest_file = hole_at + 1000;
  RunResult run = run_with(files, {"PIC"});
  EXPECT_EQ(run.status, kExitFileError);
  EXPECT_EQ(run.output, progress_text(4) + expected_message(Message::kWriteFailed, {"PIC.DAT"}));
  EXPECT_EQ(files.files.count("PIC.DAT"), 0u);
  EXPECT_EQ(files.live_temporaries(), 0);
}

TEST(RunSequence, ASourceCopiedFromDosMediaIsFoundIgnoringCase) {
  const Bytes picture = sample_picture(false);
  {
    FakeFileSystem files;
    files.files["disk/pic.kru"] = picture;
    RunResult run = run_with(files, {"disk/PIC"});
    EXPECT_EQ(run.status, kExitSuccess);
    EXPECT_EQ(files.files["disk/PIC.DAT"], *reference_dat(picture));
  }
  {
    // Two candidates: neither is guessed at, and the message names the
    // source as built.
    FakeFileSystem files;
    files.files["disk/pic.kru"] = picture;
    files.files["disk/Pic.kru"] = picture;
    RunResult run = run_with(files, {"disk/PIC"});
    EXPECT_EQ(run.status, kExitFileError);
    EXPECT_EQ(run.output, expected_message(Message::kSourceMissing, {"disk/PIC.KRU"}));
  }
}

// Every page of a picture whose pages all start at the same few bytes (a
// page stride of 0) has those bytes and then zeros past the source's end:
// each page's zeros are a hole of their own, though no run of them reaches
// across a page, so that the disk holds the data, not the zeros.
TEST(RunSequence, EachPagesZerosPastTheSourcesEndAreAHoleOfTheirOwn) {
  Bytes picture = koru_header({.row_bytes = 256,
                               .rows = 256,
                               .pages = 200,
                               .page_stride = 0,
                               .table_start = 48,
                               .table_end = 44});
  picture.insert(picture.end(), {0x00, 0x80, 0x00, 0x00});  // the table's terminator
  for (int i = 0; i < 45; ++i) picture.push_back(static_cast<uint8_t>(i * 5 + 3));
  const Bytes expected = *reference_dat(picture);
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "holes kept apart" : "zeros in place");
    FakeFileSystem files;
    files.sparse = sparse;
    files.files["PIC.KRU"] = picture;
    ASSERT_EQ(run_with(files, {"PIC"}).status, kExitSuccess);
    EXPECT_EQ(files.holes["PIC.DAT"].size(), 200u);
    if (sparse) {
      EXPECT_LT(files.files["PIC.DAT"].size(), 200u * 4096);
    } else {
      EXPECT_EQ(files.files["PIC.DAT"], expected);
    }
  }
}

}  // namespace

}  // namespace torvane
