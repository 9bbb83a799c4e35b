#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cleanup_signals.h"
#include "posix_targets.h"

namespace torvane {

namespace {

// A file written in place. Discarding it empties it; committing closes it.
class InPlaceTarget : public TargetFile {
 public:
  InPlaceTarget(int fd, SystemCalls& calls) : fd_(fd), calls_(calls) {}
  InPlaceTarget(const InPlaceTarget&) = delete;
  InPlaceTarget& operator=(const InPlaceTarget&) = delete;

  // Arms the signal cleanup for this file; called with the signals
  // blocked. False when the signals can clean up no more files.
  bool arm() { return cleanup_signals::remember_in_place(fd_); }

  ~InPlaceTarget() override {
    if (fd_ < 0) return;
    CleanupSignalsBlocked blocked;
    if (ftruncate(fd_, 0) != 0) {
      // The file keeps what was written; its reader sees no complete image.
    }
    calls_.close(fd_);
    cleanup_signals::forget_in_place(fd_);
  }

  IoResult write(const uint8_t* bytes, size_t size) override {
    if (fd_ < 0) return IoResult::failure(EBADF);
    return write_all(fd_, bytes, size, calls_);
  }

  IoResult commit() override {
    if (fd_ < 0) return IoResult::failure(EBADF);
    CleanupSignalsBlocked blocked;
    const int fd = fd_;
    fd_ = -1;
    cleanup_signals::forget_in_place(fd);
    return calls_.close(fd) == 0 ? IoResult::success() : IoResult::failure(errno);
  }

 private:
  int fd_;
  SystemCalls& calls_;
};

// Standard output: what was written has gone down the pipe, so discarding
// takes nothing back, and committing leaves the descriptor open for the
// next image.
class StandardOutputTarget : public TargetFile {
 public:
  explicit StandardOutputTarget(SystemCalls& calls) : calls_(calls) {}
  IoResult write(const uint8_t* bytes, size_t size) override {
    return write_all(STDOUT_FILENO, bytes, size, calls_);
  }
  IoResult commit() override { return IoResult::success(); }

 private:
  SystemCalls& calls_;
};

}  // namespace

CreatedTarget open_in_place_target(const std::string& name, SystemCalls& calls_) {
  CreatedTarget created;
  cleanup_signals::install_once();
  // Opened with the signals deliverable: opening a named pipe waits until
  // it has a reader, and Ctrl-C or SIGTERM must end that wait. A signal
  // that comes after the open and before the file's record finds it
  // emptied by O_TRUNC already, which is all its cleanup would do.
  // 0666 less the umask where the file is new, as a shell redirection makes it.
  const int fd = calls_.open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    created.error = errno;
    return created;
  }
  CleanupSignalsBlocked blocked;
  auto target = std::make_unique<InPlaceTarget>(fd, calls_);
  if (!target->arm()) {
    created.error = EMFILE;
    return created;
  }
  created.target = std::move(target);
  return created;
}

CreatedTarget standard_output_target(SystemCalls& calls) {
  CreatedTarget created;
  created.target = std::make_unique<StandardOutputTarget>(calls);
  return created;
}

}  // namespace torvane
