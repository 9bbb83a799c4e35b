#pragma once

// The file-access seam. Both programs reach files only through this
// interface, so the tests can swap in an in-memory file system that fails
// on demand and records what was created and removed.

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_io.h"

namespace torvane {

struct OpenedSource {
  std::unique_ptr<ByteSource> source;  // null when the open failed
  int error = 0;                       // why it failed

  bool not_found() const { return !source && error == ENOENT; }
};

struct CreatedTarget {
  std::unique_ptr<TargetFile> target;  // null when the target cannot be started
  int error = 0;                       // why not
};

// Whether a target that replaces a file is made durable before it takes
// the file's name. Synced, a crash leaves the old file or the new one under
// the name; unsynced, it may leave an empty or partly written file there,
// which suits output that can be made again from its source, and saves a
// wait for the disk with every file.
enum class ReplacedTargets { kSynced, kUnsynced };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading. A directory does not open (EISDIR).
  // A regular file is read where it lies, as the size it had when opened;
  // a pipe or a device, which tells no size, is read whole as standard
  // input is on POSIX, and is not found (ENOENT) on Windows, where a
  // device's name (CON, COM1) is in every directory.
  virtual OpenedSource open_source(const std::string& name) = 0;
  // The names in a directory, without "." and ".."; empty when it cannot be read.
  virtual std::vector<std::string> list_directory(const std::string& directory) = 0;
  // Starts a target to be put in place under `name`. Fails with EISDIR when
  // `name` is a directory, EACCES when it is a read-only file, or the cause
  // that kept the target from being started. Where `name` is a named pipe,
  // a device or a socket, the target is started but refuses every write and
  // its commit (refused_target()), so that the run fails as a write does
  // and leaves it be.
  virtual CreatedTarget create_target(const std::string& name) = 0;

  // Standard input, read whole: a pipe cannot be read twice. More than
  // kHeldSourceLimit bytes (../core/bounds.h) fail with EFBIG.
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
  // Makes the directory `path` and every missing directory above it, as
  // mkdir -p does, each 0777 less the umask. Returns 0 when `path` is a
  // directory then, else the cause: ENOTDIR where a file stands in the way.
  virtual int make_directories(const std::string& path) = 0;
};

// A target whose name is taken by something other than a file: a named
// pipe, a device, a socket. Replacing it would take the name from whoever
// uses it (a reader waiting on the pipe would wait for ever), and writing
// into it is no conversion, so nothing is written and every step fails as
// a write that cannot be made does (EEXIST), before the first page.
std::unique_ptr<TargetFile> refused_target();

// Opens `name` or, where no such file exists, the one entry of its
// directory that differs from it in ASCII case only: files copied from DOS
// media often have lower-case names.
OpenedSource open_source_any_case(FileSystem& files, const std::string& name);

}  // namespace torvane
