// The real file system with its system calls failing one at a time: every
// failure a conversion can meet ends with its message and status, removes the
// temporary file and leaves the source and an existing target as they were.

#include "files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "console.h"
#include "run.h"
#include "test_support.h"

namespace {

enum class Call { kOpen, kPread, kWrite, kFsync, kClose, kRename };

const char* name_of(Call call) {
  switch (call) {
    case Call::kOpen:
      return "open";
    case Call::kPread:
      return "pread";
    case Call::kWrite:
      return "write";
    case Call::kFsync:
      return "fsync";
    case Call::kClose:
      return "close";
    case Call::kRename:
      return "rename";
  }
  return "?";
}

// Fails the n-th call of one kind with `error`, as the system would: a
// failed close still releases the descriptor, as it does on Linux.
class FailingCalls : public SystemCalls {
 public:
  FailingCalls(Call failing, int n, int error) : failing_(failing), n_(n), error_(error) {}

  int open(const char* path, int flags, mode_t mode) override {
    return fails(Call::kOpen) ? -1 : SystemCalls::open(path, flags, mode);
  }
  ssize_t pread(int fd, void* into, size_t size, off_t offset) override {
    return fails(Call::kPread) ? -1 : SystemCalls::pread(fd, into, size, offset);
  }
  ssize_t write(int fd, const void* bytes, size_t size) override {
    return fails(Call::kWrite) ? -1 : SystemCalls::write(fd, bytes, size);
  }
  int fsync(int fd) override { return fails(Call::kFsync) ? -1 : SystemCalls::fsync(fd); }
  int close(int fd) override {
    if (!fails(Call::kClose)) return SystemCalls::close(fd);
    SystemCalls::close(fd);
    errno = error_;
    return -1;
  }
  int rename(const char* from, const char* to) override {
    return fails(Call::kRename) ? -1 : SystemCalls::rename(from, to);
  }

  bool failed() const { return count_ >= n_; }

 private:
  bool fails(Call call) {
    if (call != failing_ || ++count_ != n_) return false;
    errno = error_;
    return true;
  }

  Call failing_;
  int n_;
  int error_;
  int count_ = 0;
};

mode_t mode_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

TEST(FailingSystemCalls, EveryFailureKeepsTheOldFilesAndRemovesTheTemporary) {
  // Several read buffers in, two write buffers out.
  const Bytes picture = sample_picture(true, 40, 200, 300);
  const Bytes old_target = bytes_of("precious old target");
  TempDir dir;
  const std::string source = dir.file("PIC.KRU"), target = dir.file("PIC.DAT");
  write_file(source, picture);

  struct Case {
    Call call;
    int error;
    int at_least;  // calls of this kind that a conversion surely makes
  };
  const Case cases[] = {
      {Call::kOpen, EACCES, 2},  {Call::kPread, EIO, 30}, {Call::kWrite, ENOSPC, 2},
      {Call::kWrite, EIO, 2},    {Call::kFsync, EIO, 1},  {Call::kClose, EIO, 1},
      {Call::kRename, EXDEV, 1},
  };
  const MessageTexts texts = MessageTexts::for_codeset("UTF-8");
  for (const Case& c : cases) {
    int n = 1;
    for (;; ++n) {
      write_file(target, old_target);
      chmod(target.c_str(), 0640);
      FailingCalls calls(c.call, n, c.error);
      RealFileSystem files(calls);
      RecordingSink sink;
      Console console(sink, texts, /*immediate=*/false);
      const int status = run_torvane({dir.file("PIC")}, files, console);
      console.flush();
      const std::string what = std::string(name_of(c.call)) + " " + std::to_string(n);
      if (!calls.failed()) {
        // n is past the last such call: the conversion went through.
        ASSERT_EQ(status, kExitSuccess) << what;
        EXPECT_EQ(read_file(target), *reference_dat(picture)) << what;
        break;
      }
      // A failure that needs no reporting (closing the source) may let the
      // conversion succeed; any other ends with status 2 and a message.
      if (status == kExitSuccess) {
        EXPECT_EQ(c.call, Call::kClose) << what;
        EXPECT_EQ(read_file(target), *reference_dat(picture)) << what;
        continue;
      }
      ASSERT_EQ(status, kExitFileError) << what;
      std::string message;
      switch (c.call) {
        case Call::kOpen:
          message = n == 1 ? expected_message(Message::kSourceMissing, {source})
                           : expected_message(Message::kTargetFailed, {target});
          break;
        case Call::kPread:
          message = expected_message(Message::kReadError);
          break;
        default:
          message = expected_message(Message::kWriteFailed, {target});
          break;
      }
      const std::string output = sink.all();
      ASSERT_GE(output.size(), message.size()) << what;
      EXPECT_EQ(output.substr(output.size() - message.size()), message) << what;
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"})) << what;
      EXPECT_EQ(read_file(target), old_target) << what;
      EXPECT_EQ(mode_of(target) & 07777, 0640u) << what;
      EXPECT_EQ(read_file(source), picture) << what;
    }
    EXPECT_GT(n, c.at_least) << name_of(c.call);
  }
}

}  // namespace
