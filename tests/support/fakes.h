#pragma once

// The in-memory fakes of the core's byte source and target, for the tests,
// the fuzzers and the benchmarks alike: a source that fails or changes on
// demand, and a target that records what it was given. They need the core
// alone, so that the core's tests build without the files part; the file
// system and the sink are in file_fakes.h. Header-only and free of any test
// framework, so that every one of them can include it.

#include <cerrno>
#include <cstdint>
#include <vector>

#include "common/byte_io.h"

namespace torvane {

using Bytes = std::vector<uint8_t>;

// How a source changes under the reader: after `after_read` reads, its state
// is `stamp`, as another program's writing would leave it.
struct SourceChange {
  int after_read = 0;  // 0: never
  SourceStamp stamp;
};

// Whether a source lends its bytes, as a mapped file does, and whether the
// n-th lend's bytes turn out unreadable, as a mapped file's do when it is cut
// short: zeros take their place, and lent_error() says EIO from then on.
// A source may also say of a block that it is cheaper read, as a mapped
// file in small pages does: every n-th lend does so.
struct SourceLending {
  bool lends = false;
  int failing_lend = 0;         // 1-based; 0: none
  int* lend_counter = nullptr;  // counts the lends, where given
  int read_instead_every = 0;   // 0: never
};

// A source in memory that counts its reads and can fail one of them with
// EIO, or change after some of them; and lends its bytes where told to.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(Bytes contents, int failing_read = 0, int* read_counter = nullptr,
                        SourceChange change = {}, SourceLending lending = {})
      : contents_(std::move(contents)),
        failing_read_(failing_read),
        reads_(read_counter != nullptr ? read_counter : &own_reads_),
        change_(change),
        lending_(lending) {}
  IoResult stamp(SourceStamp& stamp) override {
    const bool changed = change_.after_read > 0 && *reads_ >= change_.after_read;
    stamp = changed ? change_.stamp : SourceStamp{.size = contents_.size()};
    return IoResult::success();
  }
  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    if (++*reads_ == failing_read_) return -EIO;
    return contents_.read_at(offset, into, size);
  }
  int64_t size() override { return contents_.size(); }
  LentBytes lend(uint64_t offset, size_t size) override {
    if (!lending_.lends) return LentBytes{};
    const LentBytes lent = contents_.lend(offset, size);
    if (lending_.lend_counter != nullptr) ++*lending_.lend_counter;
    if (lending_.read_instead_every > 0 && lent.size > 0 &&
        ++asked_ % lending_.read_instead_every == 0) {
      LentBytes read_instead;
      read_instead.read_this_block = true;
      return read_instead;
    }
    if (++lends_ != lending_.failing_lend || lent.size == 0) return lent;
    lent_failed_ = true;
    zeros_.assign(lent.size, 0);
    return LentBytes{zeros_.data(), lent.size};
  }
  int lent_error() const override { return lent_failed_ ? EIO : 0; }
  int reads() const { return *reads_; }
  int lends() const { return lends_; }

 private:
  BytesSource contents_;  // a snapshot: writing a target never changes what is read
  int failing_read_;      // 1-based number of the read that fails; 0 for none
  int own_reads_ = 0;
  int* reads_;  // the count, kept here or by a file system for all its sources
  SourceChange change_;
  SourceLending lending_;
  int lends_ = 0;
  int asked_ = 0;  // lends of bytes, for read_instead_every
  bool lent_failed_ = false;
  Bytes zeros_;  // what the failing lend gave
};

// A target in memory that records each write and each run of zeros skipped
// (a hole), and can fail one of them with ENOSPC: the holes count among
// the writes. Its contents have the zeros of the holes in their place.
// Its commit fails with EIO where `fail_commit` is set.
// `keep_contents` false counts the bytes only, for the benchmarks.
class MemoryTarget : public TargetFile {
 public:
  explicit MemoryTarget(int failing_write = 0, bool keep_contents = true)
      : failing_write_(failing_write), keep_contents_(keep_contents) {}
  IoResult write(const uint8_t* bytes, size_t size) override {
    write_sizes_.push_back(size);
    write_offsets_.push_back(written_ + skipped_);
    if (++writes_ == failing_write_) return IoResult::failure(ENOSPC);
    written_ += size;
    if (keep_contents_) contents_.insert(contents_.end(), bytes, bytes + size);
    return IoResult::success();
  }
  IoResult skip_zeros(uint64_t size) override {
    holes_.push_back({written_ + skipped_, size});
    if (++writes_ == failing_write_) return IoResult::failure(ENOSPC);
    skipped_ += size;
    if (keep_contents_) contents_.resize(contents_.size() + size, 0);
    return IoResult::success();
  }
  IoResult commit() override {
    if (fail_commit) return IoResult::failure(EIO);
    ++commits_;
    return IoResult::success();
  }
  bool backs_buffers_with_large_pages() const override { return large_pages; }
  void back_with_large_pages(uint8_t*, size_t size) override { large_page_buffers.push_back(size); }
  bool fail_commit = false;
  bool large_pages = false;                 // whether it says it backs buffers with large pages
  std::vector<size_t> large_page_buffers;  // the size of each buffer it was told of
  int commits() const { return commits_; }
  const Bytes& contents() const { return contents_; }
  const std::vector<size_t>& write_sizes() const { return write_sizes_; }
  // Where in the file each write began.
  const std::vector<uint64_t>& write_offsets() const { return write_offsets_; }
  uint64_t written() const { return written_; }  // data only, holes not counted
  uint64_t skipped() const { return skipped_; }
  struct Hole {
    uint64_t offset, size;
    bool operator==(const Hole&) const = default;
  };
  const std::vector<Hole>& holes() const { return holes_; }

 private:
  int failing_write_;
  bool keep_contents_;
  Bytes contents_;
  std::vector<size_t> write_sizes_;
  std::vector<uint64_t> write_offsets_;
  std::vector<Hole> holes_;
  int writes_ = 0;
  uint64_t written_ = 0;
  uint64_t skipped_ = 0;
  int commits_ = 0;
};

}  // namespace torvane
