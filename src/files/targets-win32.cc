#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "windows_console_cleanup.h"
#include "windows_handles.h"
#include "windows_targets.h"

namespace torvane {

namespace {

// The directory part of a system path, with its separator, or nothing.
std::wstring directory_of(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

// Makes the new file sparse where its file system has sparse files, so
// that the zeros skipped become holes that take no room. False where it
// stays a plain file, whose zeros all take room. The file system is asked
// itself, not the volume's flags: wine's volumes say they have no sparse
// files, and then make holes all the same.
bool make_sparse(HANDLE handle) {
  DWORD returned = 0;
  return DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) != 0;
}

// Sets the file's end, leaving its position be. Past the data, the file
// reads as zeros: a hole in a sparse file, room taken in any other.
bool set_end_of_file(HANDLE handle, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// A file system that cannot set a file's end without writing it says so
// with these; the zeros are then written.
bool refuses_to_extend(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

// A target under construction: a temporary file beside the target.
class TemporaryTarget : public TargetFile {
 public:
  TemporaryTarget(std::wstring target, std::wstring temporary, HANDLE handle, bool replaces,
                  bool sync)
      : target_(std::move(target)),
        temporary_(std::move(temporary)),
        handle_(handle),
        replaces_(replaces),
        sync_(sync) {}
  TemporaryTarget(const TemporaryTarget&) = delete;
  TemporaryTarget& operator=(const TemporaryTarget&) = delete;
  ~TemporaryTarget() override {
    if (committed_) return;
    std::lock_guard<std::mutex> held(ConsoleCleanup::instance().lock());
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    DeleteFileW(temporary_.c_str());
    ConsoleCleanup::instance().forget_temporary(&temporary_);
  }

  const std::wstring& temporary() const { return temporary_; }

  IoResult write(const uint8_t* bytes, size_t size) override {
    if (const IoResult written = write_handle(handle_, bytes, size); !written.ok()) return written;
    position_ += size;
    file_size_ = std::max(file_size_, position_);
    return IoResult::success();
  }

  // The position moves on without a write, and the file's end is set
  // there where the file is shorter: in a sparse file the zeros are a
  // hole; in a plain one the file system gives them room; where it will
  // not set the end at all, they are written here.
  IoResult skip_zeros(uint64_t size) override {
    if (size > static_cast<uint64_t>(INT64_MAX) - position_) return IoResult::failure(EFBIG);
    const uint64_t end = position_ + size;
    if (end > file_size_ && !extending_refused_) {
      made_sparse();
      if (set_end_of_file(handle_, end)) {
        file_size_ = end;
      } else if (refuses_to_extend(GetLastError())) {
        extending_refused_ = true;
      } else {
        return IoResult::failure(last_errno());
      }
    }
    if (end > file_size_) return write_zeros_to(end);
    return move_to(end);
  }

  // The largest file that the volume allows decides before any page: the
  // file is made as long as the whole target, and cut back at once. In a
  // sparse file that takes no room; in a plain one the file system must
  // find room for all of it, which is the room the zeros will take.
  IoResult expect_size(uint64_t size) override {
    made_sparse();
    if (!set_end_of_file(handle_, size)) {
      if (refuses_to_extend(GetLastError())) return IoResult::success();
      return IoResult::failure(GetLastError() == ERROR_INVALID_PARAMETER ? EFBIG : last_errno());
    }
    if (!set_end_of_file(handle_, file_size_)) return IoResult::failure(last_errno());
    expected_size_ = size;
    return IoResult::success();
  }

  // The free space that the volume reports must hold the bytes still to
  // be written: the data alone in a sparse file, the whole file, zeros
  // and all, in a plain one. Where the volume tells nothing, the writes
  // decide.
  IoResult preallocate(uint64_t size) override {
    const uint64_t whole = made_sparse() ? size : std::max(size, expected_size_);
    const uint64_t to_write = whole - std::min(position_, whole);
    const std::wstring directory = directory_of(temporary_);
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(directory.empty() ? nullptr : directory.c_str(), &available, nullptr,
                            nullptr) &&
        available.QuadPart < to_write)
      return IoResult::failure(ENOSPC);
    return IoResult::success();
  }

  IoResult commit() override {
    if (replaces_ && sync_ && !FlushFileBuffers(handle_)) return IoResult::failure(last_errno());
    std::lock_guard<std::mutex> held(ConsoleCleanup::instance().lock());
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!closed) return IoResult::failure(last_errno());
    if (!put_in_place()) return IoResult::failure(last_errno());
    ConsoleCleanup::instance().forget_temporary(&temporary_);
    committed_ = true;
    return IoResult::success();
  }

 private:
  // Whether the file is sparse, made so the first time that it matters:
  // a target that never skips zeros, such as a PNG page, stays a plain
  // file.
  bool made_sparse() {
    if (!sparse_tried_) sparse_ = make_sparse(handle_);
    sparse_tried_ = true;
    return sparse_;
  }

  IoResult move_to(uint64_t position) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) return IoResult::failure(last_errno());
    position_ = position;
    return IoResult::success();
  }

  // Writes zeros from the end of the file to `end`.
  IoResult write_zeros_to(uint64_t end) {
    static const uint8_t kZeros[64 * 1024] = {};
    if (const IoResult moved = move_to(file_size_); !moved.ok()) return moved;
    while (position_ < end) {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(sizeof kZeros, end - position_));
      if (const IoResult written = write(kZeros, size); !written.ok()) return written;
    }
    return IoResult::success();
  }

  bool put_in_place() {
    // ReplaceFileW keeps the replaced file's attributes, security and
    // creation time, as the POSIX side keeps its mode and owner.
    if (replaces_ && ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
      return true;
    return MoveFileExW(temporary_.c_str(), target_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }

  std::wstring target_;
  std::wstring temporary_;
  HANDLE handle_;
  bool replaces_;
  bool sync_;
  bool sparse_tried_ = false;
  bool sparse_ = false;  // zeros skipped are holes
  bool committed_ = false;
  bool extending_refused_ = false;  // the file system sets no end past the data: zeros are written
  uint64_t position_ = 0;           // bytes written and zeros skipped so far
  uint64_t file_size_ = 0;          // the file's end as set
  uint64_t expected_size_ = 0;      // the whole target's size, once told
};

// A file written in place: emptied when discarded or on Ctrl-C.
class InPlaceTarget : public TargetFile {
 public:
  explicit InPlaceTarget(HANDLE handle) : handle_(handle) {}
  InPlaceTarget(const InPlaceTarget&) = delete;
  InPlaceTarget& operator=(const InPlaceTarget&) = delete;
  ~InPlaceTarget() override {
    std::lock_guard<std::mutex> held(ConsoleCleanup::instance().lock());
    if (!committed_) {
      LARGE_INTEGER start{};
      if (SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN)) SetEndOfFile(handle_);
    }
    CloseHandle(handle_);
    ConsoleCleanup::instance().forget_in_place(handle_);
  }
  IoResult write(const uint8_t* bytes, size_t size) override {
    std::lock_guard<std::mutex> held(ConsoleCleanup::instance().lock());
    return write_handle(handle_, bytes, size);
  }
  IoResult commit() override {
    committed_ = true;
    return IoResult::success();
  }

 private:
  HANDLE handle_;
  bool committed_ = false;
};

// Standard output: what was written is gone down the pipe.
class StandardOutputTarget : public TargetFile {
 public:
  explicit StandardOutputTarget(HANDLE handle) : handle_(handle) {}
  IoResult write(const uint8_t* bytes, size_t size) override {
    return write_handle(handle_, bytes, size);
  }
  IoResult commit() override { return IoResult::success(); }

 private:
  HANDLE handle_;
};

}  // namespace

CreatedTarget create_windows_target(const std::string& name, ReplacedTargets replaced_targets) {
  CreatedTarget created;
  // A device is never opened for writing, as the POSIX side leaves a
  // named pipe be: the run fails as a write does, before any page.
  if (names_a_device(name)) {
    created.target = refused_target();
    return created;
  }
  const std::wstring target = system_path(name);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool replaces = attributes != INVALID_FILE_ATTRIBUTES;
  if (replaces && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    created.error = EISDIR;
    return created;
  }
  if (replaces && (attributes & FILE_ATTRIBUTE_READONLY)) {
    created.error = EACCES;
    return created;
  }
  const std::wstring directory = directory_of(target);
  ConsoleCleanup& cleanup = ConsoleCleanup::instance();
  // A name no other run picks: the process, the time and a count.
  static unsigned count = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t leaf[64];
    swprintf(leaf, 64, L".torvane-%08lx%08llx%04x.tmp", GetCurrentProcessId(),
             static_cast<unsigned long long>(GetTickCount64()), count++ & 0xffff);
    std::wstring temporary = directory + leaf;
    std::lock_guard<std::mutex> held(cleanup.lock());
    // Open to deletion, so that Ctrl-C can remove it while it is open.
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      created.error = last_errno();
      return created;
    }
    auto made = std::make_unique<TemporaryTarget>(target, std::move(temporary), handle, replaces,
                                                  replaced_targets == ReplacedTargets::kSynced);
    cleanup.remember_temporary(&made->temporary());
    created.target = std::move(made);
    return created;
  }
  created.error = EEXIST;
  return created;
}

CreatedTarget open_in_place_windows_target(const std::string& name) {
  CreatedTarget created;
  const std::wstring path = system_path(name);
  std::lock_guard<std::mutex> held(ConsoleCleanup::instance().lock());
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    created.error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                        ? EISDIR
                        : last_errno();
    return created;
  }
  ConsoleCleanup::instance().remember_in_place(handle);
  created.target = std::make_unique<InPlaceTarget>(handle);
  return created;
}

CreatedTarget standard_output_windows_target() {
  CreatedTarget created;
  created.target = std::make_unique<StandardOutputTarget>(GetStdHandle(STD_OUTPUT_HANDLE));
  return created;
}

}  // namespace torvane
