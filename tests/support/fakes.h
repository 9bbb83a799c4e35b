#pragma once

// The in-memory fakes at the file-access seam, for the tests, the fuzzers
// and the benchmarks alike: a source, a target, a file system that fails on
// demand and records what happened to its targets, and a sink that keeps
// what a program printed. Header-only and free of any test framework, so
// that every one of them can include it.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/bounds.h"
#include "files/file_system.h"
#include "files/output_sink.h"
#include "names/paths.h"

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
struct SourceLending {
  bool lends = false;
  int failing_lend = 0;         // 1-based; 0: none
  int* lend_counter = nullptr;  // counts the lends, where given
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
  bool lent_failed_ = false;
  Bytes zeros_;  // what the failing lend gave
};

// A target in memory that records each write and each run of zeros skipped
// (a hole), and can fail one of them with ENOSPC: the holes count among
// the writes. Its contents have the zeros of the holes in their place.
// `keep_contents` false counts the bytes only, for the benchmarks.
class MemoryTarget : public TargetFile {
 public:
  explicit MemoryTarget(int failing_write = 0, bool keep_contents = true)
      : failing_write_(failing_write), keep_contents_(keep_contents) {}
  IoResult write(const uint8_t* bytes, size_t size) override {
    write_sizes_.push_back(size);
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
  IoResult commit() override { return IoResult::success(); }
  const Bytes& contents() const { return contents_; }
  const std::vector<size_t>& write_sizes() const { return write_sizes_; }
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
  std::vector<Hole> holes_;
  int writes_ = 0;
  uint64_t written_ = 0;
  uint64_t skipped_ = 0;
};

// A file system in memory. Files are whole byte strings by path; targets
// appear under their name only when committed. Each kind of call can be
// told to fail, and what happened to targets is counted.
class FakeFileSystem : public FileSystem {
 public:
  std::map<std::string, Bytes> files;
  std::set<std::string> directories;
  std::set<std::string> read_only;

  int failing_read = 0;          // the n-th read of any source fails with EIO (1-based; 0: none)
  int failing_write = 0;         // the n-th write to any target fails with ENOSPC
  bool fail_create = false;      // no target can be started: ENOSPC
  bool fail_commit = false;      // no target can be put in place: EIO
  SourceChange source_change;    // how every source changes while it is read
  SourceLending source_lending;  // whether, and how, every source lends its bytes
  int failing_preallocate = 0;   // preallocate fails with this errno (ENOSPC, EFBIG)
  uint64_t preallocated = 0;     // the size the last target reserved
  // The largest file there may be: a target that would grow past it fails
  // with EFBIG, as it does past a file-size limit or a file system's own
  // largest file.
  uint64_t largest_file = UINT64_MAX;
  // Targets keep their holes apart: a target's bytes are only those
  // written, and its holes are listed in `holes`, so that a target of
  // terabytes of zeros costs no memory. Otherwise the zeros are in place.
  bool sparse = false;
  // Every hole of every target, by name: offset in the whole file, and size.
  std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> holes;

  int reads = 0;
  int writes = 0;
  int targets_started = 0;
  int targets_discarded = 0;
  int targets_committed = 0;
  std::vector<std::string> opened;     // every name open_source was asked for
  std::vector<std::string> committed;  // every target put in place, in order

  Bytes input;                     // what standard input delivers
  Bytes output;                    // what went to standard output
  std::set<std::string> in_place;  // the names written in place

  OpenedSource open_source(const std::string& name) override {
    opened.push_back(name);
    OpenedSource result;
    if (directories.count(name) > 0) {
      result.error = EISDIR;
      return result;
    }
    auto found = files.find(name);
    if (found == files.end()) {
      result.error = ENOENT;
      return result;
    }
    result.source = std::make_unique<MemorySource>(found->second, failing_read, &reads,
                                                   source_change, source_lending);
    return result;
  }

  std::vector<std::string> list_directory(const std::string& directory) override {
    std::vector<std::string> names;
    for (const auto& [path, contents] : files) {
      if (directory_to_list(path) == directory) names.push_back(last_component(path));
    }
    for (const std::string& path : directories) {
      if (directory_to_list(path) == directory) names.push_back(last_component(path));
    }
    return names;
  }

  CreatedTarget create_target(const std::string& name) override {
    CreatedTarget created;
    created.error = why_no_target(name);
    if (created.error == 0) {
      ++targets_started;
      created.target = std::make_unique<Target>(*this, name);
    }
    return created;
  }

  // Held in memory to the bound, as the real one is.
  OpenedSource standard_input() override {
    OpenedSource result;
    if (input.size() > kHeldSourceLimit) {
      result.error = EFBIG;
      return result;
    }
    result.source = std::make_unique<MemorySource>(input, failing_read, &reads);
    return result;
  }

  // Written in place: the name holds what was written from the start, and
  // is emptied when the target is discarded.
  CreatedTarget open_in_place(const std::string& name) override {
    CreatedTarget created;
    created.error = why_no_target(name);
    if (created.error == 0) {
      ++targets_started;
      in_place.insert(name);
      files[name].clear();
      created.target = std::make_unique<Target>(*this, name, Target::Where::kInPlace);
    }
    return created;
  }

  CreatedTarget standard_output() override {
    CreatedTarget created;
    ++targets_started;
    created.target = std::make_unique<Target>(*this, "-", Target::Where::kStandardOutput);
    return created;
  }

  bool same_file(const std::string& a, const std::string& b) override {
    return a == b && files.count(a) > 0;
  }
  int make_directories(const std::string& path) override {
    if (files.count(path) > 0) return ENOTDIR;
    directories.insert(path);
    return 0;
  }

  int live_temporaries() const { return targets_started - targets_discarded - targets_committed; }

 private:
  // The errno value that keeps a target of `name` from being started, or 0.
  int why_no_target(const std::string& name) const {
    if (directories.count(name) > 0) return EISDIR;
    if (read_only.count(name) > 0) return EACCES;
    return fail_create ? ENOSPC : 0;
  }

  class Target : public TargetFile {
   public:
    enum class Where { kRenamedIntoPlace, kInPlace, kStandardOutput };
    Target(FakeFileSystem& files, std::string name, Where where = Where::kRenamedIntoPlace)
        : files_(files), name_(std::move(name)), where_(where) {}
    ~Target() override {
      if (committed_) return;
      ++files_.targets_discarded;
      if (where_ == Where::kInPlace) files_.files[name_].clear();
    }
    IoResult write(const uint8_t* bytes, size_t size) override {
      if (const IoResult grown = grow(size); !grown.ok()) return grown;
      Bytes& into = bytes_written();
      into.insert(into.end(), bytes, bytes + size);
      return IoResult::success();
    }
    // A hole counts among the writes, for the failures told.
    IoResult skip_zeros(uint64_t size) override {
      const uint64_t offset = end_;
      if (const IoResult grown = grow(size); !grown.ok()) return grown;
      holes_.push_back({offset, size});
      if (!files_.sparse) bytes_written().resize(bytes_written().size() + size, 0);
      return IoResult::success();
    }
    IoResult preallocate(uint64_t size) override {
      if (files_.failing_preallocate != 0) return IoResult::failure(files_.failing_preallocate);
      files_.preallocated = size;
      return IoResult::success();
    }
    IoResult commit() override {
      if (files_.fail_commit) return IoResult::failure(EIO);
      if (where_ == Where::kRenamedIntoPlace) files_.files[name_] = std::move(contents_);
      files_.holes[name_] = holes_;
      files_.committed.push_back(name_);
      ++files_.targets_committed;
      committed_ = true;
      return IoResult::success();
    }

   private:
    IoResult grow(uint64_t size) {
      if (++files_.writes == files_.failing_write) return IoResult::failure(ENOSPC);
      if (size > files_.largest_file - end_) return IoResult::failure(EFBIG);
      end_ += size;
      return IoResult::success();
    }
    Bytes& bytes_written() {
      return where_ == Where::kInPlace          ? files_.files[name_]
             : where_ == Where::kStandardOutput ? files_.output
                                                : contents_;
    }

    FakeFileSystem& files_;
    std::string name_;
    Where where_;
    Bytes contents_;
    std::vector<std::pair<uint64_t, uint64_t>> holes_;
    uint64_t end_ = 0;  // the size of the whole file, holes included
    bool committed_ = false;
  };
};

// Collects what a program prints, one entry a write.
class RecordingSink : public OutputSink {
 public:
  bool fail = false;
  std::vector<std::string> writes;
  IoResult write(const char* bytes, size_t size) override {
    if (fail) return IoResult::failure(ENOSPC);
    writes.emplace_back(bytes, size);
    return IoResult::success();
  }
  std::string all() const {
    std::string joined;
    for (const std::string& piece : writes) joined += piece;
    return joined;
  }
};

}  // namespace torvane
