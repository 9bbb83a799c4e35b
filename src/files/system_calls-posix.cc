/*
 * Forwards the methods of SystemCalls to the system calls of the same names, leaving results and
 * errno as the system set them. One shared instance serves the process, and write_all builds
 * complete writes on whichever instance it is given. A setup step, meant to run before other files
 * are opened, readies signals and the standard descriptors.
 */
#include "system_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace torvane {

int SystemCalls::open(const char* path, int flags, mode_t mode) {
  // The leading :: reaches the system's function; without it the method would call itself.
  return ::open(path, flags, mode);
}
ssize_t SystemCalls::pread(int fd, void* into, size_t size, off_t offset) {
  return ::pread(fd, into, size, offset);
}
ssize_t SystemCalls::write(int fd, const void* bytes, size_t size) {
  return ::write(fd, bytes, size);
}
int SystemCalls::fsync(int fd) { return ::fsync(fd); }
int SystemCalls::close(int fd) { return ::close(fd); }
int SystemCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int SystemCalls::linkat(int from_directory, const char* from, int to_directory, const char* to,
                        int flags) {
  return ::linkat(from_directory, from, to_directory, to, flags);
}
int SystemCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int SystemCalls::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int SystemCalls::fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
void* SystemCalls::mmap(void* address, size_t length, int protection, int flags, int fd,
                        off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int SystemCalls::ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
off_t SystemCalls::lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
#if defined(__linux__)
int SystemCalls::fallocate(int fd, int mode, off_t offset, off_t size) {
  return ::fallocate(fd, mode, offset, size);
}
#endif

SystemCalls& system_calls() {
  // Built on first use, so it is ready even for callers that run during static initialization.
  static SystemCalls calls;
  return calls;
}

IoResult write_all(int fd, const void* bytes, size_t size, SystemCalls& calls) {
  auto next = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    ssize_t put = calls.write(fd, next, size);
    if (put < 0) {
      // Interrupted before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return IoResult::failure(errno);
    }
    // A write may take only part: if 60 of 100 bytes go, the next round offers the remaining 40.
    next += put;
    size -= static_cast<size_t>(put);
  }
  return IoResult::success();
}

void prepare_process_for_files() {
  // With these two signals ignored, a closed pipe or an exceeded file size limit makes write fail
  // with EPIPE or EFBIG instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // Fills closed standard descriptors, lest a file opened later get number 1 or 2 and receive the
  // program's messages. Going upwards matters: with 0 open and 1 closed, open returns 1.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is the one just found closed.
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) close(null_fd);
  }
}

}  // namespace torvane
