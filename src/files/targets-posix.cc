#include "posix_targets.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "cleanup_signals.h"
#include "names/paths.h"

namespace torvane {

namespace {

// Ten bytes of noise for a temporary file's name: from the kernel where it
// has getrandom, else from the process id and a counter. Any value will do:
// O_EXCL, not the name, keeps the file our own.
void fill_with_noise(uint8_t (&noise)[10]) {
#if defined(__linux__)
  if (getrandom(noise, sizeof noise, 0) == static_cast<ssize_t>(sizeof noise)) return;
#endif
  static unsigned counter = 0;
  for (size_t i = 0; i < sizeof noise; ++i)
    noise[i] = static_cast<uint8_t>((getpid() >> (i % 4 * 8)) + counter * 31 + i * 7);
  ++counter;
}

std::string random_suffix() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint8_t noise[10];
  fill_with_noise(noise);
  std::string suffix;
  for (uint8_t byte : noise) suffix += kDigits[byte % (sizeof kDigits - 1)];
  return suffix;
}

// A name for a temporary file beside `target`: in its directory, so that
// the rename into place stays within one file system, and hidden.
std::string temporary_path_beside(const std::string& target) {
  return sibling_path(target, ".torvane-" + random_suffix() + ".tmp");
}

// Whether `name` is taken by something that is neither a file nor a link
// to one; a link to nothing is replaced as a file is.
bool taken_by_other_than_a_file(const std::string& name) {
  struct stat status {};
  return stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// What an existing target was, for the file that replaces it.
struct ReplacedFile {
  bool exists = false;
  bool regular = false;  // a regular file, not a symbolic link
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// A target under construction. Where the file system allows it, the file
// has no name at all until commit (O_TMPFILE), so that nothing is left
// behind whatever ends the process, SIGKILL included; otherwise it is a
// temporary file beside the target, which the cleanup signals remove.
class PosixTarget : public TargetFile {
 public:
  // `temp_path` is the named temporary file, or empty for an unnamed one.
  PosixTarget(int fd, std::string temp_path, std::string target_path, const ReplacedFile& replaced,
              bool sync, SystemCalls& calls)
      : fd_(fd),
        temp_path_(std::move(temp_path)),
        target_path_(std::move(target_path)),
        replaced_(replaced),
        sync_(sync && replaced.exists),
        calls_(calls) {}
  PosixTarget(const PosixTarget&) = delete;
  PosixTarget& operator=(const PosixTarget&) = delete;

  // Arms the signal cleanup for this file; called with the signals
  // blocked. False when the signals can clean up no more files.
  bool arm() {
    return temp_path_.empty() || cleanup_signals::remember_temporary(temp_path_.c_str());
  }

  ~PosixTarget() override {
    if (committed_) return;
    CleanupSignalsBlocked blocked;
    if (fd_ >= 0) calls_.close(fd_);
    if (!temp_path_.empty()) {
      unlink(temp_path_.c_str());
      cleanup_signals::forget_temporary(temp_path_.c_str());
    }
  }

  // A replaced file's permission bits, and its owner and group where this
  // process may give them, as sed -i keeps them. Set-id bits are kept only
  // with the owner and group they were given for.
  void take_attributes_of_replaced() {
    if (!replaced_.regular) return;
    const bool owned = calls_.fchown(fd_, replaced_.owner, replaced_.group) == 0;
    calls_.fchmod(fd_, replaced_.mode & (owned ? 07777 : 0777));
  }

  IoResult write(const uint8_t* bytes, size_t size) override {
    if (fd_ < 0) return IoResult::failure(EBADF);
    const IoResult written = write_all(fd_, bytes, size, calls_);
    if (!written.ok()) return written;
    if (sync_) start_write_out(static_cast<off_t>(written_), static_cast<off_t>(size));
    written_ += size;
    file_size_ = std::max(file_size_, written_);
    return IoResult::success();
  }

  // The position moves on without a write, and the file is extended to it
  // where it is shorter: where the file system has holes, the zeros take
  // no room; where it has none, extending the file writes them; where it
  // will not extend a file at all, they are written here. Within the room
  // reserved, the zeros are reserved room that was never written.
  IoResult skip_zeros(uint64_t size) override {
    if (fd_ < 0) return IoResult::failure(EBADF);
    if (size > static_cast<uint64_t>(INT64_MAX) - written_) return IoResult::failure(EFBIG);
    const uint64_t end = written_ + size;
    if (end > file_size_ && !extending_refused_ &&
        calls_.ftruncate(fd_, static_cast<off_t>(end)) != 0) {
      if (!refuses_to_extend(errno)) return IoResult::failure(errno);
      extending_refused_ = true;
    }
    if (end > file_size_ && extending_refused_) return write_zeros_to(end);
    file_size_ = std::max(file_size_, end);
    if (calls_.lseek(fd_, static_cast<off_t>(end), SEEK_SET) < 0) return IoResult::failure(errno);
    written_ = end;
    return IoResult::success();
  }

  // Where the file system will not extend a file without writing (FAT
  // through FUSE says EPERM, others EOPNOTSUPP), the zeros are written:
  // the file is the same, byte for byte, only slower to make.
  static bool refuses_to_extend(int error) { return error == EPERM || error == EOPNOTSUPP; }

  // Writes zeros from the end of the file to `end`; the room reserved
  // before the end holds zeros already.
  IoResult write_zeros_to(uint64_t end) {
    static const uint8_t kZeros[64 * 1024] = {};
    if (calls_.lseek(fd_, static_cast<off_t>(file_size_), SEEK_SET) < 0)
      return IoResult::failure(errno);
    for (uint64_t at = file_size_; at < end;) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(sizeof kZeros, end - at));
      if (const IoResult written = write_all(fd_, kZeros, size, calls_); !written.ok())
        return written;
      at += size;
    }
    file_size_ = end;
    written_ = end;
    return IoResult::success();
  }

  bool backs_buffers_with_large_pages() const override {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return true;
#else
    return false;
#endif
  }

  void back_with_large_pages(uint8_t* buffer, size_t size) override {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint, for Linux's transparent huge pages where they are left
    // to each program to ask for: refused, the buffer works in small pages.
    madvise(buffer, size, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)size;
#endif
  }

  IoResult preallocate(uint64_t size) override {
    if (fd_ < 0) return IoResult::failure(EBADF);
#if defined(__linux__)
    // Linux's own call: where the file system cannot reserve, it says so,
    // where posix_fallocate would write zeros instead. The file takes the
    // size reserved, so that a file-size limit shows at once.
    if (calls_.fallocate(fd_, 0, 0, static_cast<off_t>(size)) == 0) {
      file_size_ = std::max(file_size_, size);
    } else {
      const int error = errno;
      if (error == ENOSPC || error == EFBIG || error == EDQUOT) return IoResult::failure(error);
    }
#else
    (void)size;
#endif
    return IoResult::success();
  }

  IoResult commit() override {
    if (fd_ < 0) return IoResult::failure(EBADF);
    // Only a file that replaces another is made durable before it takes its
    // name, where asked: a crash must never leave that name empty, and the
    // fsync reports write errors that the file system deferred. A brand-new
    // target is not synced, as cp and sed -i do not; its source is still
    // there after a crash. A file system that cannot sync at all says so
    // with EINVAL or ENOTSUP.
    if (sync_ && calls_.fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP) {
      const int error = errno;
      close_descriptor();
      return IoResult::failure(error);
    }
    // A named pipe or a device that took the name meanwhile is kept, as one
    // that was there at the start is.
    if (taken_by_other_than_a_file(target_path_)) {
      close_descriptor();
      return IoResult::failure(EEXIST);
    }
    return temp_path_.empty() ? commit_unnamed() : commit_named();
  }

 private:
  int close_descriptor() {
    const int error = calls_.close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return error;
  }

  IoResult commit_named() {
    if (const int error = close_descriptor(); error != 0) return IoResult::failure(error);
    CleanupSignalsBlocked blocked;
    if (calls_.rename(temp_path_.c_str(), target_path_.c_str()) != 0)
      return IoResult::failure(errno);
    cleanup_signals::forget_temporary(temp_path_.c_str());
    committed_ = true;
    return IoResult::success();
  }

  // Gives the unnamed file its name: the target's own where there is none
  // yet, else a temporary name, renamed over the target. Only between those
  // two calls can a kill leave a file behind.
  IoResult commit_unnamed() {
    const std::string descriptor_path = "/proc/self/fd/" + std::to_string(fd_);
    auto link_as = [&](const std::string& name) {
      if (calls_.linkat(AT_FDCWD, descriptor_path.c_str(), AT_FDCWD, name.c_str(),
                        AT_SYMLINK_FOLLOW) == 0)
        return 0;
      const int error = errno;
      // Without /proc, the descriptor itself, where the process may.
      if (error == ENOENT && calls_.linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
      return error;
    };
    CleanupSignalsBlocked blocked;
    if (!replaced_.exists) {
      const int error = link_as(target_path_);
      if (error == 0) {
        if (const int close_error = close_descriptor(); close_error != 0) {
          unlink(target_path_.c_str());
          return IoResult::failure(close_error);
        }
        committed_ = true;
        return IoResult::success();
      }
      // A file of that name came meanwhile: it is replaced, as rename would.
      if (error != EEXIST) return IoResult::failure(error);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_path_ = temporary_path_beside(target_path_);
      const int error = link_as(temp_path_);
      if (error == EEXIST) continue;
      if (error != 0) {
        temp_path_.clear();
        return IoResult::failure(error);
      }
      if (!cleanup_signals::remember_temporary(temp_path_.c_str())) {
        unlink(temp_path_.c_str());
        temp_path_.clear();
        return IoResult::failure(EMFILE);
      }
      return commit_named();
    }
    temp_path_.clear();
    return IoResult::failure(EEXIST);
  }

  // Starts writing these bytes to the device now, while the conversion goes
  // on, so that the fsync at commit finds little left to wait for. Only a
  // hint, and Linux's own: elsewhere the fsync does all the work.
  void start_write_out(off_t offset, off_t size) {
#if defined(__linux__)
    sync_file_range(fd_, offset, size, SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)size;
#endif
  }

  int fd_;
  std::string temp_path_;
  std::string target_path_;
  ReplacedFile replaced_;
  bool sync_;  // synced before it takes the name
  SystemCalls& calls_;
  bool committed_ = false;
  bool extending_refused_ = false;  // the file system writes no holes: zeros are written
  uint64_t written_ = 0;            // bytes written and zeros skipped so far: the position
  uint64_t file_size_ = 0;          // the file's size: the position, or the room reserved
};

// An existing target may be replaced only when it is a file that may be
// written: 0 when it may, else why not. The permission bits are checked
// explicitly, because root may open any file for writing and would
// otherwise replace read-only files.
int why_not_replaceable(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  return faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

CreatedTarget create_posix_target(const std::string& name, SystemCalls& calls_,
                                  ReplacedTargets replaced_targets) {
  const bool sync = replaced_targets == ReplacedTargets::kSynced;
  CreatedTarget created;
  created.error = why_not_replaceable(name);
  if (created.error != 0) return created;
  if (taken_by_other_than_a_file(name)) {
    created.target = refused_target();
    return created;
  }
  ReplacedFile replaced;
  struct stat status {};
  if (lstat(name.c_str(), &status) == 0) {
    replaced.exists = true;
    // A symbolic link is replaced by a new file of its own, not taken after.
    replaced.regular = S_ISREG(status.st_mode);
    replaced.mode = status.st_mode;
    replaced.owner = status.st_uid;
    replaced.group = status.st_gid;
  }
  cleanup_signals::install_once();
  // 0666 less the umask: the new file is an ordinary read-write file. It
  // lies in the target's directory, so that its name is given within one
  // file system.
  const int unnamed =
      calls_.open(directory_to_list(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    auto target = std::make_unique<PosixTarget>(unnamed, "", name, replaced, sync, calls_);
    target->take_attributes_of_replaced();
    created.target = std::move(target);
    return created;
  }
  // A file system or kernel without unnamed files (an old kernel takes the
  // flags for a directory opened for writing): a named temporary file.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    created.error = errno;
    return created;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp_path = temporary_path_beside(name);
    CleanupSignalsBlocked blocked;
    int fd = calls_.open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      created.error = errno;
      if (created.error == EEXIST) continue;
      return created;
    }
    auto target =
        std::make_unique<PosixTarget>(fd, std::move(temp_path), name, replaced, sync, calls_);
    if (!target->arm()) {
      created.error = EMFILE;
      return created;
    }
    target->take_attributes_of_replaced();
    created.target = std::move(target);
    return created;
  }
  return created;
}

}  // namespace torvane
