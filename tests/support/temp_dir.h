#pragma once

// Temporary directories and whole-file reads and writes for the tests that
// work on real files.

#include <cstdint>
#include <string>
#include <vector>

#include "fakes.h"

namespace torvane {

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
  static std::vector<std::string> entries_of(const std::string& directory);

 private:
  std::string path_;
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

// Whether the file system under `directory` keeps holes: a file extended
// past its end takes no room there.
bool keeps_holes(const std::string& directory);

// The room a file takes on its file system, in bytes.
uint64_t bytes_on_disk(const std::string& path);

}  // namespace torvane
