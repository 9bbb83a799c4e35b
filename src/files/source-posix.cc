#include "posix_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "bus_error_guard.h"
#include "common/byte_buffer.h"

namespace torvane {

namespace {

// Reads, and lends by mapping the block asked for one block at a time, as
// far as the size the file had when it was opened: a file grown or cut
// short since then is told by its stamp, and the pages of one cut short
// read as zeros through the SIGBUS guard, which lent_error() then reports.
class PosixSource : public ByteSource {
 public:
  PosixSource(int fd, uint64_t size, SystemCalls& calls) : fd_(fd), size_(size), calls_(calls) {
    // Read from start to end, as the kernel is told where it matters: a
    // file of more than a large page is read ahead further from the disk.
    if (size_ > kLargePage) posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~PosixSource() override {
    unmap();
    if (reservation_ != nullptr) munmap(reservation_, kReservationLength);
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
      // A little past the block, where the file goes on: the rows that
      // reach over its end are then read from this mapping, not from the
      // same block mapped again a few bytes longer.
      if (!map(offset, std::min(file_end, end + kMappedPastBlock))) {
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
    void* place = reserved_place(first, length);
    const bool reserved = place != nullptr;
    if (!reserved) place = place_for(first, length);
    void* mapping = calls_.mmap(place, length, PROT_READ,
                                MAP_PRIVATE | (place != nullptr ? MAP_FIXED : 0), fd_,
                                static_cast<off_t>(first));
    if (mapping == MAP_FAILED) {
      if (reserved) {
        munmap(reservation_, kReservationLength);
        reservation_ = nullptr;
      } else if (place != nullptr) {
        munmap(place, length);
      }
      return false;
    }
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

  // The place for `length` bytes of the file from `offset` in this
  // source's own stretch of address space, reserved at the first block
  // and kept to the end, at an address that lies as far into a large page
  // as the offset does (see place_for); null where they do not fit in it.
  // Each block is mapped over the one before there, one call where a
  // reservation of its own and the unmapping of the last took four more:
  // on 256 MB from the page cache, 2 to 3% of the conversion's time.
  void* reserved_place(uint64_t offset, size_t length) {
    const size_t into = static_cast<size_t>(offset % kLargePage);
    if (into + length > kReservedWindow) return nullptr;
    if (reservation_ == nullptr) {
      void* reserved = ::mmap(nullptr, kReservationLength, PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (reserved == MAP_FAILED) return nullptr;
      reservation_ = static_cast<uint8_t*>(reserved);
    }
    const auto start = reinterpret_cast<uintptr_t>(reservation_);
    const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    return reinterpret_cast<void*>(aligned + into);
  }

  bool in_reservation(const uint8_t* mapping) const {
    return reservation_ != nullptr && mapping >= reservation_ &&
           mapping < reservation_ + kReservationLength;
  }

  // Address space for `length` bytes of the file from `offset`, at an
  // address that lies as far into a large page as the offset does, so
  // that each large page of the page cache is mapped by one entry of the
  // page table rather than 512 (the kernel maps it so only when both
  // line up); null where none could be reserved, for mmap to choose.
  static void* place_for(uint64_t offset, size_t length) {
    const size_t span = (length + page_size() - 1) / page_size() * page_size();
    const size_t reach = span + kLargePage;
    void* reserved =
        ::mmap(nullptr, reach, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(reserved);
    const uintptr_t skip = (offset % kLargePage + kLargePage - start % kLargePage) % kLargePage;
    // The reservation's ends are given back; the file is mapped over the rest.
    if (skip > 0) munmap(reserved, skip);
    if (const size_t tail = reach - skip - span; tail > 0)
      munmap(reinterpret_cast<void*>(start + skip + span), tail);
    return reinterpret_cast<void*>(start + skip);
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
    // A block in the reservation stays mapped until the next takes its
    // place, or the reservation goes: a gap in it could be taken by
    // another thread's mapping, which the next block would then replace.
    if (!in_reservation(mapping_)) munmap(const_cast<uint8_t*>(mapping_), mapped_length_);
    mapping_ = nullptr;
  }

  // Enough for the rows that reach over a block's end: a row of four
  // planes is at most 4 x 255 bytes.
  static constexpr size_t kMappedPastBlock = 64 * 1024;
  static constexpr size_t kLargePage = ByteBuffer::kLargePage;
  // The most that a block mapped in the reservation reaches from the large
  // page it starts in: a block, past it, and a take that reaches further;
  // the reservation is that and a large page more, to line it up.
  static constexpr size_t kReservedWindow = kLargePage + 2 * kMappedPastBlock;
  static constexpr size_t kReservationLength = kReservedWindow + kLargePage;

  int fd_;
  uint64_t size_;
  SystemCalls& calls_;
  bool lends_ = true;  // until a mapping fails
  const uint8_t* mapping_ = nullptr;
  uint64_t mapped_from_ = 0;  // the file offset of mapping_[0]
  size_t mapped_length_ = 0;
  uint8_t* reservation_ = nullptr;  // kReservationLength bytes, once a block is mapped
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
