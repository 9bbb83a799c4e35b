/*
 * Reads an open file by offset, never past the size given when the source was made. Reads and
 * status queries go through the SystemCalls reference, which must outlive the source. The source
 * owns its descriptor and closes it when destroyed.
 */
#include "posix_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace torvane {

namespace {

class PosixSource : public ByteSource {
 public:
  PosixSource(int fd, uint64_t size, SystemCalls& calls) : fd_(fd), size_(size), calls_(calls) {}
  ~PosixSource() override { calls_.close(fd_); }
  // A copy would close the same descriptor a second time.
  PosixSource(const PosixSource&) = delete;
  PosixSource& operator=(const PosixSource&) = delete;

  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    if (offset >= size_) return 0;
    // With a size of 100, a request for 20 bytes at offset 90 is cut to 10.
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    size_t delivered = 0;
    while (delivered < size) {
      ssize_t got = calls_.pread(fd_, into + delivered, size - delivered,
                                 static_cast<off_t>(offset + delivered));
      if (got < 0) {
        if (errno == EINTR) continue;
        // Errors are returned negated; an errno of 0 becomes EIO, since 0 would pass for the end
        // of the file.
        return -static_cast<int64_t>(errno != 0 ? errno : EIO);
      }
      // The file was cut short after opening, so the caller gets fewer bytes than asked for.
      if (got == 0) break;
      delivered += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(delivered);
  }

  int64_t size() override { return static_cast<int64_t>(size_); }

  IoResult stamp(SourceStamp& stamp) override {
    struct stat status {};
    // Asked afresh on each call, so the stamp can show a size other than size().
    if (calls_.fstat(fd_, &status) != 0) return IoResult::failure(errno);
    stamp = SourceStamp{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                        static_cast<int64_t>(status.st_size), status.st_mtim.tv_sec,
                        status.st_mtim.tv_nsec};
    return IoResult::success();
  }

 private:
  int fd_;
  uint64_t size_;
  SystemCalls& calls_;
};

}  // namespace

std::unique_ptr<ByteSource> posix_source(int fd, uint64_t size, SystemCalls& calls) {
  return std::make_unique<PosixSource>(fd, size, calls);
}

}  // namespace torvane
