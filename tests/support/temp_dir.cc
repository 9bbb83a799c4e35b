/*
 * Gives tests a directory of their own and plain helpers for real files. The constructor makes the
 * directory, and the destructor opens up its subdirectories and removes it. Failed reads and
 * writes throw, while errors of the removal are dropped.
 */
#include "temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace torvane {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp writes the name it chose over the six X's, so the pattern has to be a writable string
  // and then becomes the path.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/torvane-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only directories made by a test must become writable to be emptied.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so the second test keeps a link's target from being changed. The
    // change comes before the increment that enters the directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const { return entries_of(path_); }

std::vector<std::string> TempDir::entries_of(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The flush brings out errors, such as a full disk, that buffering would hold back.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Extends an empty file to 16 MiB and looks whether it was given any block; a step that fails
// counts as no.
bool keeps_holes(const std::string& directory) {
  const std::string probe = directory + "/.holes-probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT, 0600);
  struct stat status {};
  const bool holes =
      fd >= 0 && ftruncate(fd, 1 << 24) == 0 && fstat(fd, &status) == 0 && status.st_blocks == 0;
  if (fd >= 0) close(fd);
  unlink(probe.c_str());
  return holes;
}

uint64_t bytes_on_disk(const std::string& path) {
  struct stat status {};
  // st_blocks counts units of 512 bytes, whatever the file system's own block size. A failed stat
  // gives 0.
  return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_blocks) * 512 : 0;
}

}  // namespace torvane
