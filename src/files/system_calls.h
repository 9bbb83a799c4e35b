#pragma once

// The system calls that the POSIX file side makes, behind one class that
// the tests can replace.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "common/byte_io.h"

namespace torvane {

// The system calls that the POSIX file system makes on the files it reads and
// writes, each one the POSIX call of the same name (fallocate is Linux's).
// A test puts in their place calls that fail on demand, to show what each
// failure leaves behind. Left out, because no outcome turns on their failing: the stat and
// access checks before a target is started, the listing of a directory, the
// unlink of a discarded temporary file, the write-behind hint, the random
// name, reading standard input, a pipe or a device whole, unmapping a
// source's block, the large-page hint on it and the look at the page table
// that tells whether it was mapped whole (where that fails, it is kept).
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
  virtual void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  virtual int ftruncate(int fd, off_t size);
  virtual off_t lseek(int fd, off_t offset, int whence);
#if defined(__linux__)
  virtual int fallocate(int fd, int mode, off_t offset, off_t size);
#endif
};

// The real system calls: what everything but the tests uses.
SystemCalls& system_calls();

// Writes all `size` bytes to descriptor `fd`, continuing after partial
// writes and interruptions.
IoResult write_all(int fd, const void* bytes, size_t size, SystemCalls& calls = system_calls());

// Readies a program's process for the file side, before it opens anything:
// a closed pipe on standard output must not end the run, and a file-size
// limit must show up as a failed write, not kill the process (SIGPIPE and
// SIGXFSZ are ignored); and /dev/null is opened on any of descriptors 0, 1
// and 2 that is closed. Were one of them closed, the next file opened would
// take its number, and output meant for the terminal would go into it.
void prepare_process_for_files();

}  // namespace torvane
