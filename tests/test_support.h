#pragma once

// Shared test helpers: an in-memory file system that fails on demand, a
// KORU picture builder, a plain per-byte reference converter, and a runner
// for the built binary.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "files.h"

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& text);

// A source in memory that counts its reads and can fail one of them.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(Bytes contents, int failing_read = 0)
      : contents_(std::move(contents)), failing_read_(failing_read) {}
  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override;
  int64_t size() override { return static_cast<int64_t>(contents_.size()); }
  int reads() const { return reads_; }

 private:
  Bytes contents_;
  int failing_read_;  // 1-based number of the read that fails; 0 for none
  int reads_ = 0;
};

// A target in memory that records each write and can fail one of them.
class MemoryTarget : public TargetFile {
 public:
  explicit MemoryTarget(int failing_write = 0) : failing_write_(failing_write) {}
  bool write(const uint8_t* bytes, size_t size) override;
  bool commit() override { return true; }
  const Bytes& contents() const { return contents_; }
  const std::vector<size_t>& write_sizes() const { return write_sizes_; }

 private:
  int failing_write_;
  Bytes contents_;
  std::vector<size_t> write_sizes_;
};

// A file system in memory. Files are whole byte strings by path; targets
// appear under their name only when committed. Each kind of call can be
// told to fail, and what happened to targets is counted.
class FakeFileSystem : public FileSystem {
 public:
  std::map<std::string, Bytes> files;
  std::set<std::string> directories;
  std::set<std::string> read_only;

  int failing_read = 0;   // the n-th read of any source fails (1-based; 0: none)
  int failing_write = 0;  // the n-th write to any target fails
  bool fail_create = false;
  bool fail_commit = false;

  int reads = 0;
  int writes = 0;
  int targets_started = 0;
  int targets_discarded = 0;
  int targets_committed = 0;
  std::vector<std::string> opened;  // every name open_source was asked for

  OpenedSource open_source(const std::string& name) override;
  std::vector<std::string> list_directory(const std::string& directory) override;
  std::unique_ptr<TargetFile> create_target(const std::string& name) override;

  int live_temporaries() const { return targets_started - targets_discarded - targets_committed; }
};

// Collects what a console writes, one entry a write.
class RecordingSink : public ConsoleSink {
 public:
  bool fail = false;
  std::vector<std::string> writes;
  bool write(const char* bytes, size_t size) override;
  std::string all() const;
};

// The interpreted fields of a KORU header; the rest is zero.
struct KoruFields {
  int kind = 0x00;
  int row_bytes = 0;
  int rows = 0;
  int pages = 0;
  int page_stride = 0;
  int table_start = 48;
  int table_end = 48;
};

// 48 header bytes with "KORU" at bytes 2 to 5 and the fields put at their
// offsets by hand, independently of the code under test.
Bytes koru_header(const KoruFields& fields);

void put_le16(Bytes& bytes, size_t offset, int value);

// The .DAT that the rules give for `source`, computed byte by byte as
// plainly as possible, or nothing where the source is not a KORU file.
std::optional<Bytes> reference_dat(const Bytes& source);

// The progress lines of a run over `pages` pages, in UTF-8.
std::string progress_text(int pages);

// The message texts converted from UTF-8 by iconv, as expected on a
// Shift_JIS console.
std::string to_shift_jis(const std::string& utf8);

// A picture with a table, two pages and plane bytes that differ everywhere.
Bytes sample_picture(bool four_planes, int row_bytes = 3, int rows = 7, int pages = 2);

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> entries() const;  // sorted, without "." and ".."

 private:
  std::string path_;
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

struct BinaryRun {
  std::string output;  // everything written to standard output
  int status = -1;     // exit status, or -1 when it did not exit normally
};

struct BinaryOptions {
  std::string locale = "C";                 // LC_ALL for the child
  std::optional<uint64_t> file_size_limit;  // RLIMIT_FSIZE, in bytes
  std::optional<mode_t> umask_value;
  std::optional<std::string> output_path;  // standard output to this file instead of the pipe
  bool close_input_and_output = false;     // start with descriptors 0 and 1 closed
  std::optional<uid_t> user;               // run as this user and its group; needs root
  std::optional<std::string> binary;       // a copy of torvane to run instead of the build's
};

// A user with no rights of its own who can run `binary`, or nothing, with
// the reason in `why_not`, when the tests cannot switch to one.
std::optional<uid_t> unprivileged_user(const std::string& binary, std::string* why_not);

// The built torvane, started and not yet waited for.
struct SpawnedBinary {
  pid_t pid = -1;
  int output_fd = -1;  // the read end of its standard output
};

// Starts the built torvane in `directory` with `arguments`, standard output
// into a pipe (or `options.output_path`). The terminating signals are reset
// to their defaults in the child, as an interactive shell leaves them.
SpawnedBinary spawn_binary(const std::string& directory, const std::vector<std::string>& arguments,
                           const BinaryOptions& options = {});

// Waits for a spawned torvane; the raw status as waitpid gives it.
int wait_binary(pid_t pid);

// Runs the built torvane to its end, standard output captured.
BinaryRun run_binary(const std::string& directory, const std::vector<std::string>& arguments,
                     const BinaryOptions& options = {});
