#pragma once

// The Windows side of the file seam, through the Win32 calls alone
// (CreateFileW, ReadFile, WriteFile, MoveFileExW), with no POSIX layer
// between. Names cross the seam in UTF-8, as on Linux, and become UTF-16
// here (windows_names.h).

#include <string>
#include <vector>

#include "file_system.h"
#include "windows_names.h"

namespace torvane {

// The file system of the running process on Windows. A target is written
// to a temporary file in its own directory and moved over the target's
// name on commit (windows_targets.h), with holes for the zeros past a
// source's end where the volume has sparse files and its room checked
// first. Ctrl-C, Ctrl-Break and closing the console window remove the
// temporary files and empty the files written in place before the process
// ends. Only a target that replaces a file is flushed to the disk first,
// unless `replaced_targets` says otherwise.
//
// A device named as a target (CON, NUL, COM1, "\\.\PIPE\X") is refused as
// the POSIX side refuses a named pipe, and is never opened for writing; one
// named as a source, or a source that opens as anything but a file on a
// disk, is not found.
//
// Windows' own file systems ignore letter case, across all of Unicode, so
// a name typed in another case than the file's opens it with no search;
// list_directory serves the DOS rule only where a directory was made
// case-sensitive.
class WindowsFileSystem : public FileSystem {
 public:
  explicit WindowsFileSystem(ReplacedTargets replaced_targets = ReplacedTargets::kSynced)
      : replaced_targets_(replaced_targets) {}
  OpenedSource open_source(const std::string& name) override;
  std::vector<std::string> list_directory(const std::string& directory) override;
  CreatedTarget create_target(const std::string& name) override;
  OpenedSource standard_input() override;
  CreatedTarget open_in_place(const std::string& name) override;
  CreatedTarget standard_output() override;
  bool same_file(const std::string& a, const std::string& b) override;
  int make_directories(const std::string& path) override;

 private:
  ReplacedTargets replaced_targets_;
};

}  // namespace torvane
