// The POSIX file system with its system calls failing one at a time: every
// failure a conversion can meet ends with its message and status, removes the
// temporary file and leaves the source and an existing target as they were.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/cleanup_signals.h"
#include "files/posix_file_system.h"
#include "support/console_texts.h"
#include "support/file_fakes.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/reference_converter.h"
#include "support/temp_dir.h"
#include "torvane/console.h"
#include "torvane/run.h"

namespace torvane {

namespace {

enum class Call {
  kOpen,
  kPread,
  kWrite,
  kFsync,
  kClose,
  kRename,
  kLinkat,
  kFchmod,
  kFchown,
  kFstat,
  kFallocate,
  kFtruncate,
  kLseek,
  kMmap,
};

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
    case Call::kLinkat:
      return "linkat";
    case Call::kFchmod:
      return "fchmod";
    case Call::kFchown:
      return "fchown";
    case Call::kFstat:
      return "fstat";
    case Call::kFallocate:
      return "fallocate";
    case Call::kFtruncate:
      return "ftruncate";
    case Call::kLseek:
      return "lseek";
    case Call::kMmap:
      return "mmap";
  }
  return "?";
}

// Fails the n-th call of one kind with `error`, as the system would: a
// failed close still releases the descriptor, as it does on Linux.
// With `refuse_unnamed`, it also refuses unnamed files (O_TMPFILE) as a file
// system without them does. The source is mapped into memory where it can
// be; while reads are failed, it cannot, so that every byte is read.
class FailingCalls : public SystemCalls {
 public:
  FailingCalls(Call failing, int n, int error, bool refuse_unnamed = false)
      : failing_(failing), n_(n), error_(error), refuse_unnamed_(refuse_unnamed) {}

  int open(const char* path, int flags, mode_t mode) override {
    if (fails(Call::kOpen)) return -1;
    if (refuse_unnamed_ && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return SystemCalls::open(path, flags, mode);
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
  int linkat(int from_directory, const char* from, int to_directory, const char* to,
             int flags) override {
    return fails(Call::kLinkat)
               ? -1
               : SystemCalls::linkat(from_directory, from, to_directory, to, flags);
  }
  int fchmod(int fd, mode_t mode) override {
    return fails(Call::kFchmod) ? -1 : SystemCalls::fchmod(fd, mode);
  }
  int fchown(int fd, uid_t owner, gid_t group) override {
    return fails(Call::kFchown) ? -1 : SystemCalls::fchown(fd, owner, group);
  }
  int fstat(int fd, struct stat* status) override {
    return fails(Call::kFstat) ? -1 : SystemCalls::fstat(fd, status);
  }
  int fallocate(int fd, int mode, off_t offset, off_t size) override {
    return fails(Call::kFallocate) ? -1 : SystemCalls::fallocate(fd, mode, offset, size);
  }
  int ftruncate(int fd, off_t size) override {
    return fails(Call::kFtruncate) ? -1 : SystemCalls::ftruncate(fd, size);
  }
  off_t lseek(int fd, off_t offset, int whence) override {
    return fails(Call::kLseek) ? -1 : SystemCalls::lseek(fd, offset, whence);
  }
  void* mmap(void* address, size_t length, int protection, int flags, int fd,
             off_t offset) override {
    if (failing_ == Call::kPread) {
      errno = ENODEV;
      return MAP_FAILED;
    }
    return fails(Call::kMmap) ? MAP_FAILED
                              : SystemCalls::mmap(address, length, protection, flags, fd, offset);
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
  bool refuse_unnamed_;
  int count_ = 0;
};

mode_t mode_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Each kind of call fails in turn at every n, for a target that replaces
// an old one, a new target, and a replacing target written to a named
// temporary file where the file system has no unnamed files.
TEST(FailingSystemCalls, EveryFailureKeepsTheOldFilesAndRemovesTheTemporary) {
  // Several read buffers in, two write buffers out, and 40 pages past the
  // end, which are skipped as a hole.
  Bytes picture = sample_picture(true, 40, 200, 300);
  put_le16(picture, 22, 340);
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
      {Call::kOpen, EACCES, 2},     {Call::kPread, EIO, 30},      {Call::kWrite, ENOSPC, 2},
      {Call::kWrite, EIO, 2},       {Call::kFsync, EIO, 0},       {Call::kClose, EIO, 1},
      {Call::kRename, EXDEV, 0},    {Call::kLinkat, EMLINK, 0},   {Call::kFchmod, EPERM, 0},
      {Call::kFchown, EPERM, 0},    {Call::kFstat, EIO, 3},       {Call::kFallocate, ENOSPC, 1},
      {Call::kFallocate, EFBIG, 1}, {Call::kFtruncate, EFBIG, 1}, {Call::kLseek, EINVAL, 1},
      {Call::kMmap, ENOMEM, 4},
  };
  struct Mode {
    const char* what;
    bool replacing;
    bool refuse_unnamed;
  };
  const MessageTexts texts = MessageTexts::for_codeset("UTF-8");
  for (const Mode& mode : {Mode{"replacing", true, false}, Mode{"new", false, false},
                           Mode{"replacing, named temporary file", true, true}}) {
    SCOPED_TRACE(mode.what);
    const std::vector<std::string> untouched = mode.replacing
                                                   ? std::vector<std::string>{"PIC.DAT", "PIC.KRU"}
                                                   : std::vector<std::string>{"PIC.KRU"};
    for (const Case& c : cases) {
      int n = 1;
      for (;; ++n) {
        unlink(target.c_str());
        if (mode.replacing) {
          write_file(target, old_target);
          chmod(target.c_str(), 0640);
        }
        FailingCalls calls(c.call, n, c.error, mode.refuse_unnamed);
        PosixFileSystem files(calls);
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
        // A failure that needs no reporting (closing the source, keeping
        // the old target's mode and owner, which are kept where the process
        // may, or mapping the source, which is then read) lets the
        // conversion succeed; any other ends with status 2 and a message.
        if (status == kExitSuccess) {
          EXPECT_TRUE(c.call == Call::kClose || c.call == Call::kFchmod ||
                      c.call == Call::kFchown || c.call == Call::kMmap)
              << what;
          EXPECT_EQ(read_file(target), *reference_dat(picture)) << what;
          EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"})) << what;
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
          case Call::kFstat:
            // The source's own, as it opens, and as it is read to its end.
            message = n == 1 ? expected_message(Message::kSourceMissing, {source})
                             : expected_message(Message::kReadError);
            break;
          default:
            message = expected_message(Message::kWriteFailed, {target});
            break;
        }
        const std::string output = sink.all();
        ASSERT_GE(output.size(), message.size()) << what;
        EXPECT_EQ(output.substr(output.size() - message.size()), message) << what;
        EXPECT_EQ(dir.entries(), untouched) << what;
        if (mode.replacing) {
          EXPECT_EQ(read_file(target), old_target) << what;
          EXPECT_EQ(mode_of(target) & 07777, 0640u) << what;
        }
        EXPECT_EQ(read_file(source), picture) << what;
      }
      EXPECT_GT(n, c.at_least) << name_of(c.call);
    }
  }
}

// A file system that will not extend a file without writing it, as FAT
// through FUSE does: fallocate and a growing ftruncate fail with `error`.
class RefusingToExtendCalls : public SystemCalls {
 public:
  RefusingToExtendCalls(int error, bool refuse_fallocate, bool refuse_ftruncate,
                        bool refuse_unnamed)
      : error_(error),
        refuse_fallocate_(refuse_fallocate),
        refuse_ftruncate_(refuse_ftruncate),
        refuse_unnamed_(refuse_unnamed) {}
  int open(const char* path, int flags, mode_t mode) override {
    if (refuse_unnamed_ && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return SystemCalls::open(path, flags, mode);
  }
  int fallocate(int fd, int mode, off_t offset, off_t size) override {
    if (!refuse_fallocate_) return SystemCalls::fallocate(fd, mode, offset, size);
    errno = error_;
    return -1;
  }
  int ftruncate(int fd, off_t size) override {
    struct stat status {};
    if (!refuse_ftruncate_ || (::fstat(fd, &status) == 0 && size <= status.st_size))
      return SystemCalls::ftruncate(fd, size);
    ++refused_ftruncates;
    errno = error_;
    return -1;
  }
  int refused_ftruncates = 0;

 private:
  int error_;
  bool refuse_fallocate_;
  bool refuse_ftruncate_;
  bool refuse_unnamed_;
};

// Where the file system will not extend a file, the zeros past the
// source's end are written instead: the .DAT is the same, byte for byte,
// for a new target and one that replaces a file, in an unnamed file or a
// named one. Once refused, extending is not asked for again.
TEST(FailingSystemCalls, AFileSystemThatWillNotExtendAFileGetsTheZerosWritten) {
  // Pages past the end: zeros that are left as holes where they can be.
  Bytes picture = sample_picture(true, 40, 200, 30);
  put_le16(picture, 22, 90);
  struct Case {
    int error;
    bool refuse_fallocate, refuse_ftruncate;
  };
  const Case cases[] = {
      {EPERM, true, true},  // FAT through FUSE
      {EOPNOTSUPP, true, true},
      {EPERM, false, true},  // room reserved, but no holes past it
      {EOPNOTSUPP, true, false},
  };
  for (const Case& c : cases) {
    for (bool replacing : {false, true}) {
      for (bool refuse_unnamed : {false, true}) {
        SCOPED_TRACE(std::string(strerror(c.error)) + (c.refuse_fallocate ? ", fallocate" : "") +
                     (c.refuse_ftruncate ? ", ftruncate" : "") + (replacing ? ", replacing" : "") +
                     (refuse_unnamed ? ", named temporary file" : ""));
        TempDir dir;
        write_file(dir.file("PIC.KRU"), picture);
        if (replacing) write_file(dir.file("PIC.DAT"), bytes_of("old"));
        RefusingToExtendCalls calls(c.error, c.refuse_fallocate, c.refuse_ftruncate,
                                    refuse_unnamed);
        PosixFileSystem files(calls);
        RecordingSink sink;
        Console console(sink, MessageTexts::for_codeset("UTF-8"), /*immediate=*/false);
        ASSERT_EQ(run_torvane({dir.file("PIC")}, files, console), kExitSuccess) << sink.all();
        EXPECT_EQ(read_file(dir.file("PIC.DAT")), *reference_dat(picture));
        EXPECT_LE(calls.refused_ftruncates, 1);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
      }
    }
  }
}

// Counts the calls that decide what a crash could cost.
class CountingCalls : public SystemCalls {
 public:
  explicit CountingCalls(bool refuse_unnamed) : refuse_unnamed_(refuse_unnamed) {}
  int open(const char* path, int flags, mode_t mode) override {
    if (refuse_unnamed_ && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    if ((flags & O_TMPFILE) == O_TMPFILE) ++unnamed_opens;
    if ((flags & O_CREAT) != 0) ++named_temporaries;
    return SystemCalls::open(path, flags, mode);
  }
  int fsync(int fd) override {
    ++fsyncs;
    return SystemCalls::fsync(fd);
  }
  int rename(const char* from, const char* to) override {
    ++renames;
    return SystemCalls::rename(from, to);
  }
  int unnamed_opens = 0, named_temporaries = 0, fsyncs = 0, renames = 0;

 private:
  bool refuse_unnamed_;
};

// Only a target that replaces a file is synced before it takes the name: a
// crash could otherwise cost the old file's content. A new one is not, as
// cp and sed -i have it, nor one that the file system is told can be made
// again. Unnamed files are used where the file system has them; elsewhere
// a named temporary file, which is renamed.
TEST(FailingSystemCalls, OnlyAReplacedTargetIsSyncedAndUnnamedFilesComeFirst) {
  struct Case {
    bool replacing;
    bool refuse_unnamed;
    ReplacedTargets replaced_targets;
    int fsyncs, unnamed_opens, named_temporaries, renames;
  };
  constexpr ReplacedTargets kSynced = ReplacedTargets::kSynced;
  constexpr ReplacedTargets kUnsynced = ReplacedTargets::kUnsynced;
  const Case cases[] = {
      {false, false, kSynced, 0, 1, 0, 0},  // linked under its name at once
      {true, false, kSynced, 1, 1, 0, 1},   // linked under a temporary name, renamed over the old
      {false, true, kSynced, 0, 0, 1, 1},   {true, true, kSynced, 1, 0, 1, 1},
      {true, false, kUnsynced, 0, 1, 0, 1}, {true, true, kUnsynced, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.replacing ? "replacing" : "new") +
                 (c.refuse_unnamed ? ", no unnamed files" : "") +
                 (c.replaced_targets == kUnsynced ? ", unsynced" : ""));
    TempDir dir;
    write_file(dir.file("PIC.KRU"), sample_picture(false));
    if (c.replacing) write_file(dir.file("PIC.DAT"), bytes_of("old"));
    CountingCalls calls(c.refuse_unnamed);
    PosixFileSystem files(calls, c.replaced_targets);
    RecordingSink sink;
    Console console(sink, MessageTexts::for_codeset("UTF-8"), /*immediate=*/false);
    ASSERT_EQ(run_torvane({dir.file("PIC")}, files, console), kExitSuccess);
    EXPECT_EQ(calls.fsyncs, c.fsyncs);
    EXPECT_EQ(calls.unnamed_opens, c.unnamed_opens);
    EXPECT_EQ(calls.named_temporaries, c.named_temporaries);
    EXPECT_EQ(calls.renames, c.renames);
    EXPECT_EQ(read_file(dir.file("PIC.DAT")), *reference_dat(sample_picture(false)));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
  }
}

// Where the file system has no unnamed files, the named temporary file is
// still removed by SIGINT. The run is a child's, stopped in its first write
// to the target until the signal comes.
TEST(FailingSystemCalls, WithoutUnnamedFilesAnInterruptStillRemovesTheTemporary) {
  TempDir dir;
  write_file(dir.file("PIC.KRU"), sample_picture(true, 40, 200, 20));
  write_file(dir.file("PIC.DAT"), bytes_of("precious"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    class StallingCalls : public CountingCalls {
     public:
      explicit StallingCalls(int ready_fd) : CountingCalls(true), ready_fd_(ready_fd) {}
      ssize_t write(int fd, const void* bytes, size_t size) override {
        if (ready_fd_ >= 0) {
          const char byte = 1;
          if (::write(ready_fd_, &byte, 1) != 1) _exit(3);
          ready_fd_ = -1;
          for (;;) pause();  // until the signal ends the process
        }
        return SystemCalls::write(fd, bytes, size);
      }

     private:
      int ready_fd_;
    };
    close(ready[0]);
    StallingCalls calls(ready[1]);
    PosixFileSystem files(calls);
    RecordingSink sink;
    Console console(sink, MessageTexts::for_codeset("C"), /*immediate=*/false);
    run_torvane({dir.file("PIC")}, files, console);
    _exit(4);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(dir.entries().size(), 3u) << "the temporary file is there";
  kill(child, SIGINT);
  const int wait_status = wait_binary(child);
  EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGINT) << wait_status;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
  EXPECT_EQ(read_file(dir.file("PIC.DAT")), bytes_of("precious"));
}

// Every target under construction is cleaned up by a terminating signal,
// not only the last one started: temporary files are removed and a file
// written in place is emptied. Past the last slot, a target is refused,
// not left unguarded.
TEST(FailingSystemCalls, ATerminatingSignalCleansUpEveryTargetUnderConstruction) {
  TempDir dir;
  write_file(dir.file("in-place.pnm"), bytes_of("old"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    CountingCalls calls(/*refuse_unnamed=*/true);
    PosixFileSystem files(calls);
    std::vector<std::unique_ptr<TargetFile>> targets;
    for (int i = 0; i < cleanup_signals::kCleanupSlots; ++i) {
      const std::string name = std::to_string(i) + ".DAT";
      CreatedTarget created = files.create_target(dir.file(name));
      if (!created.target) _exit(5);
      targets.push_back(std::move(created.target));
    }
    CreatedTarget in_place = files.open_in_place(dir.file("in-place.pnm"));
    if (!in_place.target ||
        !in_place.target->write(reinterpret_cast<const uint8_t*>("new"), 3).ok())
      _exit(6);
    if (files.create_target(dir.file("ONE-TOO-MANY.DAT")).error != EMFILE) _exit(7);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) _exit(3);
    for (;;) pause();  // until the signal ends the process
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child could not start its targets";
  close(ready[0]);
  EXPECT_EQ(dir.entries().size(), size_t{cleanup_signals::kCleanupSlots} + 1)
      << "the temporary files are there";
  kill(child, SIGTERM);
  const int wait_status = wait_binary(child);
  EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGTERM) << wait_status;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in-place.pnm"}));
  EXPECT_EQ(read_file(dir.file("in-place.pnm")), Bytes{});
}

// A block of a large page or more is lent where the page cache holds it in
// one large page, and otherwise said to be read; either way a later block
// is asked for again and the bytes are the file's. Written in small pieces,
// as most programs write, the file is often held in small pages.
TEST(MappedSource, LargeBlocksAreLentOrSaidToBeReadAndTheBytesAreTheFiles) {
  TempDir dir;
  const std::string path = dir.file("PIC.KRU");
  constexpr size_t kBlock = 2 * 1024 * 1024;
  Bytes contents(3 * kBlock);
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<uint8_t>(i * 13 + i / 4096);
  write_file(path, contents);
  PosixFileSystem files;
  OpenedSource opened = files.open_source(path);
  ASSERT_NE(opened.source, nullptr);
  for (size_t block = 0; block < 3; ++block) {
    SCOPED_TRACE("block " + std::to_string(block));
    const LentBytes lent = opened.source->lend(block * kBlock, kBlock);
    if (lent.bytes == nullptr) {
      EXPECT_TRUE(lent.read_this_block);
      Bytes read(kBlock);
      ASSERT_EQ(opened.source->read_at(block * kBlock, read.data(), kBlock),
                static_cast<int64_t>(kBlock));
      EXPECT_TRUE(std::equal(read.begin(), read.end(), contents.begin() + block * kBlock));
    } else {
      ASSERT_EQ(lent.size, kBlock);
      EXPECT_TRUE(std::equal(lent.bytes, lent.bytes + kBlock, contents.begin() + block * kBlock));
    }
  }
  EXPECT_EQ(opened.source->lent_error(), 0);
}

// A mapped source cut short by another program while its pages are lent:
// the pages past the new end read as zeros instead of ending the process,
// the source says so, and the pages before the cut keep their bytes.
TEST(MappedSource, PagesCutAwayReadAsZerosAndAreReported) {
  TempDir dir;
  const std::string path = dir.file("PIC.KRU");
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  write_file(path, Bytes(3 * page, 0x5A));
  PosixFileSystem files;
  OpenedSource opened = files.open_source(path);
  ASSERT_NE(opened.source, nullptr);
  SourceStamp stamp;
  ASSERT_TRUE(opened.source->stamp(stamp).ok());
  const LentBytes lent = opened.source->lend(0, 3 * page);
  ASSERT_NE(lent.bytes, nullptr);
  ASSERT_EQ(lent.size, 3 * page);
  EXPECT_EQ(lent.bytes[2 * page], 0x5A);
  EXPECT_EQ(opened.source->lent_error(), 0);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(page)), 0);
  EXPECT_EQ(lent.bytes[2 * page + 1], 0);
  EXPECT_EQ(lent.bytes[3 * page - 1], 0);
  EXPECT_EQ(lent.bytes[page - 1], 0x5A);
  EXPECT_EQ(opened.source->lent_error(), EIO);
  // Still told once the next block is lent in its place.
  ASSERT_NE(opened.source->lend(0, page).bytes, nullptr);
  EXPECT_EQ(opened.source->lent_error(), EIO);
}

// The whole conversion over a source that another program cuts short while
// it is converted, at its first write to the target: a read error that
// leaves no target behind, or the old one as it was.
TEST(MappedSource, ASourceCutShortDuringTheConversionIsAReadError) {
  class CuttingCalls : public SystemCalls {
   public:
    explicit CuttingCalls(std::string source) : source_(std::move(source)) {}
    ssize_t write(int fd, const void* bytes, size_t size) override {
      if (!source_.empty() && truncate(source_.c_str(), 4096) == 0) source_.clear();
      return SystemCalls::write(fd, bytes, size);
    }

   private:
    std::string source_;  // emptied once cut
  };
  // Several blocks in, so that the cut falls in a block that is mapped.
  const Bytes picture = sample_picture(true, 40, 200, 300);
  const MessageTexts texts = MessageTexts::for_codeset("UTF-8");
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "new");
    TempDir dir;
    write_file(dir.file("PIC.KRU"), picture);
    if (replacing) write_file(dir.file("PIC.DAT"), bytes_of("old"));
    CuttingCalls calls(dir.file("PIC.KRU"));
    PosixFileSystem files(calls);
    RecordingSink sink;
    Console console(sink, texts, /*immediate=*/false);
    EXPECT_EQ(run_torvane({dir.file("PIC")}, files, console), kExitFileError);
    console.flush();
    const std::string message = expected_message(Message::kReadError);
    const std::string output = sink.all();
    ASSERT_GE(output.size(), message.size());
    EXPECT_EQ(output.substr(output.size() - message.size()), message);
    EXPECT_EQ(read_file(dir.file("PIC.KRU")).size(), 4096u) << "the source was cut";
    if (replacing) {
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
      EXPECT_EQ(read_file(dir.file("PIC.DAT")), bytes_of("old"));
    } else {
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.KRU"}));
    }
  }
}

// The guard takes only the faults of lent pages: a SIGBUS sent by another
// process, or a fault of a mapping that is not lent, ends the process as it
// ends one that lends nothing (killed by the signal; under a sanitizer, with
// its report).
TEST(MappedSource, AnyOtherBusErrorEndsTheProcessAsWithoutTheGuard) {
  TempDir dir;
  const std::string lent_path = dir.file("LENT.KRU"), other_path = dir.file("OTHER");
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  write_file(lent_path, Bytes(2 * page, 1));
  // The status of a child that lends `lent_path` first, or not, and then
  // has SIGBUS sent to it or faults on a mapping of its own.
  auto status_of = [&](bool lends, bool sent) {
    write_file(other_path, Bytes(2 * page, 2));
    const pid_t child = fork();
    if (child != 0) return child > 0 ? wait_binary(child) : -1;
    PosixFileSystem files;
    OpenedSource opened = files.open_source(lent_path);
    SourceStamp stamp;
    if (lends && (!opened.source || !opened.source->stamp(stamp).ok() ||
                  opened.source->lend(0, 2 * page).bytes == nullptr))
      _exit(3);
    if (sent) {
      kill(getpid(), SIGBUS);
      _exit(4);
    }
    const int fd = open(other_path.c_str(), O_RDONLY);
    void* other = mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, fd, 0);
    if (other == MAP_FAILED || truncate(other_path.c_str(), 0) != 0) _exit(5);
    const volatile uint8_t* bytes = static_cast<const uint8_t*>(other);
    _exit(bytes[page] == 0 ? 6 : 7);
  };
  for (bool sent : {true, false}) {
    SCOPED_TRACE(sent ? "sent by kill" : "a fault of another mapping");
    const int without_guard = status_of(false, sent);
    EXPECT_FALSE(WIFEXITED(without_guard) && WEXITSTATUS(without_guard) >= 3 &&
                 WEXITSTATUS(without_guard) <= 7)
        << without_guard;
    EXPECT_EQ(status_of(true, sent), without_guard);
  }
}

}  // namespace

}  // namespace torvane
