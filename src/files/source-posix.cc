#include "posix_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "bus_error_guard.h"

namespace torvane {

namespace {

// Reads, and lends by mapping the block asked for one block at a time, as
// far as the size the file had when it was opened: a file grown or cut
// short since then is told by its stamp, and the pages of one cut short
// read as zeros through the SIGBUS guard, which lent_error() then reports.
class PosixSource : public ByteSource {
 public:
  PosixSource(int fd, uint64_t size, SystemCalls& calls) : fd_(fd), size_(size), calls_(calls) {}
  ~PosixSource() override {
    unmap();
    if (page_table_ >= 0) ::close(page_table_);
    calls_.close(fd_);
  }
  PosixSource(const PosixSource&) = delete;
  PosixSource& operator=(const PosixSource&) = delete;

  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    if (offset >= size_) return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    size_t delivered = 0;
    while (delivered < size) {
      ssize_t got = calls_.pread(fd_, into + delivered, size - delivered,
                                 static_cast<off_t>(offset + delivered));
      if (got < 0) {
        if (errno == EINTR) continue;
        return -static_cast<int64_t>(errno != 0 ? errno : EIO);
      }
      if (got == 0) break;
      delivered += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(delivered);
  }

  int64_t size() override { return static_cast<int64_t>(size_); }

  IoResult stamp(SourceStamp& stamp) override {
    struct stat status {};
    if (calls_.fstat(fd_, &status) != 0) return IoResult::failure(errno);
    stamp = SourceStamp{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                        static_cast<int64_t>(status.st_size), status.st_mtim.tv_sec,
                        status.st_mtim.tv_nsec};
    return IoResult::success();
  }

  LentBytes lend(uint64_t offset, size_t size) override {
    if (!lends_) return LentBytes{};
    // Past the end, none of the bytes, from a pointer that is never null.
    static const uint8_t kNothing = 0;
    const uint64_t file_end = size_;
    if (offset >= file_end) return LentBytes{&kNothing, 0};
    const uint64_t end = size < file_end - offset ? offset + size : file_end;
    if (mapping_ == nullptr || offset < mapped_from_ || end > mapped_from_ + mapped_length_) {
      unmap();
      if (!map(offset, end)) {
        // A file that cannot be mapped, or no more: it is read instead.
        lends_ = false;
        return LentBytes{};
      }
      if (!in_large_pages()) {
        unmap();
        LentBytes read_instead;
        read_instead.read_this_block = true;
        return read_instead;
      }
    }
    return LentBytes{mapping_ + (offset - mapped_from_), static_cast<size_t>(end - offset)};
  }

  int lent_error() const override {
    return lent_failed_ || bus_error_guard::failed(guard_slot_) ? EIO : 0;
  }

 private:
  // Maps the pages that hold bytes `from` to `to` and guards them.
  static uint64_t page_size() {
    static const uint64_t size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return size;
  }

  bool map(uint64_t from, uint64_t to) {
    const uint64_t first = from - from % page_size();
    const size_t length = static_cast<size_t>(to - first);
    void* mapping =
        calls_.mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(first));
    if (mapping == MAP_FAILED) return false;
    // A block not yet in the page cache is then read from the disk into one
    // large page, where the file system has them, and mapped by one fault.
#ifdef MADV_HUGEPAGE
    madvise(mapping, length, MADV_HUGEPAGE);
#endif
    guard_slot_ = bus_error_guard::guard(mapping, length);
    if (guard_slot_ < 0) {
      munmap(mapping, length);
      return false;
    }
    mapping_ = static_cast<const uint8_t*>(mapping);
    mapped_from_ = first;
    mapped_length_ = length;
    return true;
  }

  // Whether the block just mapped is worth converting in place. A block
  // that the page cache holds in one large page is mapped whole by its
  // first fault; one held in small pages takes a fault every few pages,
  // which costs more than copying the bytes out with pread, so it is read.
  // Told from the page table (/proc/self/pagemap): once the first byte is
  // touched, the page half-way through the block is there only if the
  // block was mapped whole. Blocks shorter than a large page (small
  // pictures, a file's tail) are kept without asking.
  bool in_large_pages() {
#if defined(__linux__)
    constexpr size_t kLargePage = 2 * 1024 * 1024;
    if (mapped_length_ < kLargePage || page_table_ == kNoPageTable) return true;
    if (page_table_ == kPageTableUnopened) {
      page_table_ = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
      if (page_table_ < 0) {
        page_table_ = kNoPageTable;
        return true;
      }
    }
    // Under the bus error guard: a page past a cut-short file reads as zero.
    static_cast<void>(*static_cast<const volatile uint8_t*>(mapping_));
    const auto halfway = reinterpret_cast<uintptr_t>(mapping_) + kLargePage / 2;
    uint64_t entry = 0;
    const auto at = static_cast<off_t>(halfway / page_size() * sizeof entry);
    if (::pread(page_table_, &entry, sizeof entry, at) != static_cast<ssize_t>(sizeof entry))
      return true;
    return (entry >> 63) != 0;  // bit 63: present
#else
    return true;
#endif
  }

  void unmap() {
    if (mapping_ == nullptr) return;
    if (bus_error_guard::failed(guard_slot_)) lent_failed_ = true;
    bus_error_guard::release(guard_slot_);
    guard_slot_ = -1;
    munmap(const_cast<uint8_t*>(mapping_), mapped_length_);
    mapping_ = nullptr;
  }

  int fd_;
  uint64_t size_;
  SystemCalls& calls_;
  bool lends_ = true;  // until a mapping fails
  const uint8_t* mapping_ = nullptr;
  uint64_t mapped_from_ = 0;  // the file offset of mapping_[0]
  size_t mapped_length_ = 0;
  int guard_slot_ = -1;
  bool lent_failed_ = false;  // a page of an earlier mapping could not be read
  static constexpr int kPageTableUnopened = -1, kNoPageTable = -2;
  int page_table_ = kPageTableUnopened;  // /proc/self/pagemap, opened when first needed
};

}  // namespace

std::unique_ptr<ByteSource> posix_source(int fd, uint64_t size, SystemCalls& calls) {
  return std::make_unique<PosixSource>(fd, size, calls);
}

}  // namespace torvane
