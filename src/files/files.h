#pragma once

// The file-access seam. Both programs reach files only through these
// interfaces, so the tests can swap in an in-memory file system that fails
// on demand and records what was created and removed. Every failure carries
// the errno value that caused it, so that a message can name the cause.

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How a file operation ended: ok, or failed with the errno value `error`.
struct [[nodiscard]] IoResult {
  int error = 0;

  bool ok() const { return error == 0; }
  static IoResult success() { return IoResult{}; }
  // A failure whose cause went unrecorded still counts as an I/O error.
  static IoResult failure(int error) { return IoResult{error != 0 ? error : EIO}; }
};

// What tells one state of a file from another: a file rewritten in place,
// grown or cut short has another size, modification or change time.
struct SourceStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_seconds = 0, modified_nanoseconds = 0;
  int64_t changed_seconds = 0, changed_nanoseconds = 0;

  bool operator==(const SourceStamp&) const = default;
};

// A source opened for reading.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes from `offset` into `into`. Returns the number of
  // bytes delivered, which is less than `size` only where the source ends
  // (0 at or past its end), or minus the errno value when the read failed.
  virtual int64_t read_at(uint64_t offset, uint8_t* into, size_t size) = 0;
  // The source's size in bytes, or minus the errno value when it cannot be told.
  virtual int64_t size() = 0;
  // Tells the source's state as the file system has it now. A source that
  // cannot change, such as one in memory, has always the same.
  virtual IoResult stamp(SourceStamp& stamp) {
    stamp = SourceStamp{};
    return IoResult::success();
  }
};

// A source held in memory: standard input, read whole.
class BytesSource : public ByteSource {
 public:
  explicit BytesSource(std::vector<uint8_t> contents) : contents_(std::move(contents)) {}
  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override;
  int64_t size() override { return static_cast<int64_t>(contents_.size()); }

 private:
  std::vector<uint8_t> contents_;
};

// A target under construction. Nothing appears under the target's name until
// commit() succeeds; destroying an uncommitted target discards what it wrote
// and leaves any existing file of that name exactly as it was.
class TargetFile {
 public:
  virtual ~TargetFile() = default;
  // Writes all `size` bytes or reports failure.
  virtual IoResult write(const uint8_t* bytes, size_t size) = 0;
  // Reserves the room for a file of `size` bytes, so that a size that cannot
  // fit fails at once (ENOSPC, EFBIG), not when the disk is full. Where the
  // file system cannot reserve, nothing happens and the writes decide.
  virtual IoResult preallocate(uint64_t size) {
    static_cast<void>(size);
    return IoResult::success();
  }
  // Makes the written bytes durable and puts them in place under the
  // target's name. On failure nothing has changed under that name.
  virtual IoResult commit() = 0;
};

struct OpenedSource {
  std::unique_ptr<ByteSource> source;  // null when the open failed
  int error = 0;                       // why it failed

  bool not_found() const { return !source && error == ENOENT; }
};

struct CreatedTarget {
  std::unique_ptr<TargetFile> target;  // null when the target cannot be started
  int error = 0;                       // why not
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading. A directory does not open (EISDIR).
  virtual OpenedSource open_source(const std::string& name) = 0;
  // The names in a directory, without "." and ".."; empty when it cannot be read.
  virtual std::vector<std::string> list_directory(const std::string& directory) = 0;
  // Starts a target to be put in place under `name`. Fails with EISDIR when
  // `name` is a directory, EACCES when it is a read-only file, or the cause
  // that kept the target from being started.
  virtual CreatedTarget create_target(const std::string& name) = 0;

  // Standard input, read whole: a pipe cannot be read twice.
  virtual OpenedSource standard_input() = 0;
  // A file written in place, as a shell redirection writes it: created or
  // emptied when opened, and emptied again when discarded, so that a failed
  // run never leaves half an image in it. A program that holds the file
  // open sees what is written.
  virtual CreatedTarget open_in_place(const std::string& name) = 0;
  // Standard output, for images in a pipe; committing puts nothing in place.
  virtual CreatedTarget standard_output() = 0;
  // True when both names lead to one existing file.
  virtual bool same_file(const std::string& a, const std::string& b) = 0;
};

// Opens `name` or, where no such file exists, the one entry of its
// directory that differs from it in ASCII case only: files copied from DOS
// media often have lower-case names.
OpenedSource open_source_any_case(FileSystem& files, const std::string& name);

// The system calls that the real file system makes on the files it reads and
// writes, each the POSIX call of its name (fallocate is Linux's); the tests
// put one in that fails when told to, to show what every failure leaves
// behind. Left out, because no outcome turns on their failing: the stat and
// access checks before a target is started, the listing of a directory, the
// unlink of a discarded temporary file, the write-behind hint, the random
// name, and reading standard input.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual ssize_t pread(int fd, void* into, size_t size, off_t offset);
  virtual ssize_t write(int fd, const void* bytes, size_t size);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
  virtual int linkat(int from_directory, const char* from, int to_directory, const char* to,
                     int flags);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  virtual int fstat(int fd, struct stat* status);
#if defined(__linux__)
  virtual int fallocate(int fd, int mode, off_t offset, off_t size);
#endif
};

// The calls as the system makes them.
SystemCalls& system_calls();

// Writes all `size` bytes to descriptor `fd`, continuing after partial
// writes and interruptions.
IoResult write_all(int fd, const void* bytes, size_t size, SystemCalls& calls = system_calls());

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed. Were one
// of them closed, the next file opened would take its number, and console
// output meant for standard output would be written into that file.
void occupy_standard_descriptors();

// The file system of the running process, through POSIX calls. A target is
// written to an unnamed file in the target's directory (O_TMPFILE) and given
// its name on commit, so that nothing is left behind whatever ends the
// process; where the file system has no unnamed files, to a temporary file
// beside the target, renamed over it on commit. Only a target that replaces
// a file is synced first, and it takes that file's permission bits, owner
// and group. SIGINT, SIGTERM and SIGHUP remove the temporary file, or empty
// a file written in place.
class RealFileSystem : public FileSystem {
 public:
  explicit RealFileSystem(SystemCalls& calls = system_calls()) : calls_(calls) {}
  OpenedSource open_source(const std::string& name) override;
  std::vector<std::string> list_directory(const std::string& directory) override;
  CreatedTarget create_target(const std::string& name) override;
  OpenedSource standard_input() override;
  CreatedTarget open_in_place(const std::string& name) override;
  CreatedTarget standard_output() override;
  bool same_file(const std::string& a, const std::string& b) override;

 private:
  SystemCalls& calls_;
};
