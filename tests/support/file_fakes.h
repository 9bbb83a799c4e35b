#pragma once

// The in-memory fakes at the files part's seam, over those of fakes.h: a
// file system that fails on demand and records what happened to its
// targets, and a sink that keeps what a program printed. For the tests of
// the files part and the programs, and for the fuzzers.

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/bounds.h"
#include "fakes.h"
#include "files/file_system.h"
#include "files/output_sink.h"
#include "names/paths.h"

namespace torvane {

// A file system in memory. Files are whole byte strings by path; targets
// appear under their name only when committed. Each kind of call can be
// told to fail, and what happened to targets is counted.
class FakeFileSystem : public FileSystem {
 public:
  std::map<std::string, Bytes> files;
  std::set<std::string> directories;
  std::set<std::string> read_only;
  std::set<std::string> special;  // pipes and devices: kind_of says kOther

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

  FileKind kind_of(const std::string& name) override {
    if (special.count(name) > 0) return FileKind::kOther;
    if (directories.count(name) > 0) return FileKind::kDirectory;
    return files.count(name) > 0 ? FileKind::kRegular : FileKind::kMissing;
  }
  int failing_remove = 0;             // remove_file fails with this errno
  std::vector<std::string> removed;  // every file removed, in order
  int remove_file(const std::string& name) override {
    if (failing_remove != 0) return failing_remove;
    if (files.erase(name) == 0) return ENOENT;
    removed.push_back(name);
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
