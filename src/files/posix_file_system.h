#pragma once

#include <string>
#include <vector>

#include "file_system.h"
#include "system_calls.h"
#include "posix_targets.h"

namespace torvane {

// The file system of the running process, through POSIX calls. A target is
// written to an unnamed file in the target's directory (O_TMPFILE) and given
// its name on commit, so that nothing is left behind whatever ends the
// process; where the file system has no unnamed files, to a temporary file
// beside the target, renamed over it on commit. Only a target that replaces
// a file is synced first, unless `replaced_targets` says otherwise, and it
// takes that file's permission bits, owner and group. SIGINT, SIGTERM and
// SIGHUP remove the temporary file, or empty a file written in place.
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(SystemCalls& calls = system_calls(),
                          ReplacedTargets replaced_targets = ReplacedTargets::kSynced)
      : calls_(calls), replaced_targets_(replaced_targets) {}
  OpenedSource open_source(const std::string& name) override;
  std::vector<std::string> list_directory(const std::string& directory) override;
  CreatedTarget create_target(const std::string& name) override;
  OpenedSource standard_input() override;
  CreatedTarget open_in_place(const std::string& name) override;
  CreatedTarget standard_output() override;
  bool same_file(const std::string& a, const std::string& b) override;
  int make_directories(const std::string& path) override;

 private:
  SystemCalls& calls_;
  ReplacedTargets replaced_targets_;
};

}  // namespace torvane
