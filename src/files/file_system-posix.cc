#include "posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/bounds.h"
#include "posix_source.h"
#include "posix_targets.h"

namespace torvane {

namespace {

// Reads descriptor `fd` to its end into memory, or fails with EFBIG once it
// has delivered more than kHeldSourceLimit bytes.
OpenedSource read_whole(int fd) {
  OpenedSource opened;
  std::vector<uint8_t> contents;
  uint8_t chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      opened.error = errno;
      return opened;
    }
    if (got == 0) break;
    if (contents.size() + static_cast<size_t>(got) > kHeldSourceLimit) {
      opened.error = EFBIG;
      return opened;
    }
    contents.insert(contents.end(), chunk, chunk + got);
  }
  opened.source = std::make_unique<BytesSource>(std::move(contents));
  return opened;
}

}  // namespace

OpenedSource PosixFileSystem::open_source(const std::string& name) {
  OpenedSource opened;
  int fd = calls_.open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    opened.error = errno;
    return opened;
  }
  struct stat status {};
  if (calls_.fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    opened.error = S_ISDIR(status.st_mode) ? EISDIR : errno;
    calls_.close(fd);
    return opened;
  }
  if (S_ISREG(status.st_mode)) {
    opened.source = posix_source(fd, static_cast<uint64_t>(status.st_size), calls_);
    return opened;
  }
  // A pipe or a device tells no size, and may deliver bytes without end
  // (/dev/zero): it is read whole, as standard input is, to the bound.
  opened = read_whole(fd);
  calls_.close(fd);
  return opened;
}

std::vector<std::string> PosixFileSystem::list_directory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    std::string entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.push_back(std::move(entry_name));
  }
  closedir(listing);
  return names;
}

CreatedTarget PosixFileSystem::create_target(const std::string& name) {
  return create_posix_target(name, calls_, replaced_targets_);
}

OpenedSource PosixFileSystem::standard_input() { return read_whole(STDIN_FILENO); }

CreatedTarget PosixFileSystem::open_in_place(const std::string& name) {
  return open_in_place_target(name, calls_);
}

CreatedTarget PosixFileSystem::standard_output() { return standard_output_target(calls_); }

bool PosixFileSystem::same_file(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int PosixFileSystem::make_directories(const std::string& path) {
  // Each component in turn from the top; one that is there already is fine
  // here, and the last check says whether it is a directory.
  for (size_t start = path.find_first_not_of('/'); start != std::string::npos;
       start = path.find_first_not_of('/', start)) {
    start = path.find('/', start);
    if (mkdir(path.substr(0, start).c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

}  // namespace torvane
