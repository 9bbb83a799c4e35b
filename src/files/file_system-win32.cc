#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/bounds.h"
#include "windows_file_system.h"

namespace torvane {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring system_path(const std::string& name) {
  std::wstring wide = widen(name);
  // Room is left for the temporary file's longer name beside a target.
  constexpr size_t kShortEnough = MAX_PATH - 32;
  if (wide.size() < kShortEnough || wide.starts_with(L"\\\\?\\")) return wide;
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return wide;
  full.resize(written);
  // The prefix turns off the translation of "/", which the full path has
  // already made "\".
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

int errno_from_windows(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

namespace {

int last_errno() { return errno_from_windows(GetLastError()); }

// What Ctrl-C, Ctrl-Break and closing the console clean up. The handler
// runs on a thread of its own, so one lock keeps it and the targets apart:
// a target never commits, or writes in place, while the handler cleans.
class ConsoleCleanup {
 public:
  static ConsoleCleanup& instance() {
    static ConsoleCleanup cleanup;
    return cleanup;
  }
  std::mutex& lock() { return lock_; }
  // With lock() held.
  void remember_temporary(const std::wstring* path) { temporaries_.push_back(path); }
  void forget_temporary(const std::wstring* path) { std::erase(temporaries_, path); }
  void remember_in_place(HANDLE handle) { in_place_.push_back(handle); }
  void forget_in_place(HANDLE handle) { std::erase(in_place_, handle); }

 private:
  ConsoleCleanup() { SetConsoleCtrlHandler(&ConsoleCleanup::handle, TRUE); }

  static BOOL WINAPI handle(DWORD event) {
    ConsoleCleanup& cleanup = instance();
    cleanup.lock_.lock();
    // The temporary files are open to deletion: each goes as the process
    // ends and closes it.
    for (const std::wstring* path : cleanup.temporaries_) DeleteFileW(path->c_str());
    for (HANDLE handle : cleanup.in_place_) {
      LARGE_INTEGER start{};
      if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) SetEndOfFile(handle);
    }
    // The process ends here, with the lock held, so that no write follows
    // the cleanup; the status is the one Windows gives a process that
    // Ctrl-C ended.
    static_cast<void>(event);
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }

  std::mutex lock_;
  std::vector<const std::wstring*> temporaries_;
  std::vector<HANDLE> in_place_;
};

IoResult write_handle(HANDLE handle, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes, chunk, &written, nullptr)) return IoResult::failure(last_errno());
    if (written == 0) return IoResult::failure(EIO);
    bytes += written;
    size -= written;
  }
  return IoResult::success();
}

// Reads `handle` to its end into memory, or fails with EFBIG once it has
// delivered more than kHeldSourceLimit bytes.
OpenedSource read_whole(HANDLE handle) {
  OpenedSource opened;
  std::vector<uint8_t> contents;
  std::vector<uint8_t> chunk(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      // The writer's end of a pipe closed: the end of the input.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      opened.error = last_errno();
      return opened;
    }
    if (got == 0) break;
    if (contents.size() + got > kHeldSourceLimit) {
      opened.error = EFBIG;
      return opened;
    }
    contents.insert(contents.end(), chunk.data(), chunk.data() + got);
  }
  opened.source = std::make_unique<BytesSource>(std::move(contents));
  return opened;
}

// A file on a disk, read at offsets as the `size` bytes it had when opened.
class WindowsSource : public ByteSource {
 public:
  WindowsSource(HANDLE handle, uint64_t size) : handle_(handle), size_(size) {}
  ~WindowsSource() override { CloseHandle(handle_); }

  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    if (offset >= size_) return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    size_t delivered = 0;
    while (delivered < size) {
      OVERLAPPED at{};
      const uint64_t position = offset + delivered;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - delivered, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(handle_, into + delivered, chunk, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return -last_errno();
      }
      if (got == 0) break;
      delivered += got;
    }
    return static_cast<int64_t>(delivered);
  }
  int64_t size() override { return static_cast<int64_t>(size_); }
  // The volume and the file's index stand for the device and the inode.
  IoResult stamp(SourceStamp& stamp) override {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle_, &information)) return IoResult::failure(last_errno());
    stamp.device = information.dwVolumeSerialNumber;
    stamp.inode = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    stamp.size = static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) |
                                      information.nFileSizeLow);
    // A FILETIME counts tenths of a microsecond.
    const uint64_t ticks = (uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                           information.ftLastWriteTime.dwLowDateTime;
    stamp.modified_seconds = static_cast<int64_t>(ticks / 10'000'000);
    stamp.modified_nanoseconds = static_cast<int64_t>(ticks % 10'000'000 * 100);
    return IoResult::success();
  }

 private:
  HANDLE handle_;
  uint64_t size_;
};

// The directory part of a system path, with its separator, or nothing.
std::wstring directory_of(const std::wstring& path) {
  const size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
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
  ~TemporaryTarget() override {
    if (committed_) return;
    std::lock_guard<std::mutex> held(ConsoleCleanup::instance().lock());
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    DeleteFileW(temporary_.c_str());
    ConsoleCleanup::instance().forget_temporary(&temporary_);
  }

  const std::wstring& temporary() const { return temporary_; }

  IoResult write(const uint8_t* bytes, size_t size) override {
    return write_handle(handle_, bytes, size);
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
  bool committed_ = false;
};

// A file written in place: emptied when discarded or on Ctrl-C.
class InPlaceTarget : public TargetFile {
 public:
  explicit InPlaceTarget(HANDLE handle) : handle_(handle) {}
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

// The file's volume and index, or false when it cannot be opened.
bool file_identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information) {
  HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const BOOL got = GetFileInformationByHandle(handle, &information);
  CloseHandle(handle);
  return got != 0;
}

}  // namespace

OpenedSource WindowsFileSystem::open_source(const std::string& name) {
  OpenedSource opened;
  const std::wstring path = system_path(name);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    opened.error = EISDIR;
    return opened;
  }
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    opened.error = last_errno();
    return opened;
  }
  LARGE_INTEGER size{};
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    if (!GetFileSizeEx(handle, &size)) {
      opened.error = last_errno();
      CloseHandle(handle);
      return opened;
    }
    opened.source = std::make_unique<WindowsSource>(handle, static_cast<uint64_t>(size.QuadPart));
    return opened;
  }
  // A pipe or a device tells no size: read whole, as standard input is.
  opened = read_whole(handle);
  CloseHandle(handle);
  return opened;
}

std::vector<std::string> WindowsFileSystem::list_directory(const std::string& directory) {
  std::vector<std::string> names;
  std::wstring pattern = system_path(directory);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE listing = FindFirstFileW(pattern.c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view entry_name = entry.cFileName;
    if (entry_name != L"." && entry_name != L"..") names.push_back(narrow(entry_name));
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  return names;
}

CreatedTarget WindowsFileSystem::create_target(const std::string& name) {
  CreatedTarget created;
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
                                                  replaced_targets_ == ReplacedTargets::kSynced);
    cleanup.remember_temporary(&made->temporary());
    created.target = std::move(made);
    return created;
  }
  created.error = EEXIST;
  return created;
}

OpenedSource WindowsFileSystem::standard_input() {
  return read_whole(GetStdHandle(STD_INPUT_HANDLE));
}

CreatedTarget WindowsFileSystem::open_in_place(const std::string& name) {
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

CreatedTarget WindowsFileSystem::standard_output() {
  CreatedTarget created;
  created.target = std::make_unique<StandardOutputTarget>(GetStdHandle(STD_OUTPUT_HANDLE));
  return created;
}

bool WindowsFileSystem::same_file(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return file_identity(system_path(a), first) && file_identity(system_path(b), second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

int WindowsFileSystem::make_directories(const std::string& path) {
  const std::wstring wide = system_path(path);
  // Each component in turn from the top, past a "\\?\" prefix, a drive or
  // a share; one that is there already is fine here.
  size_t start = wide.starts_with(L"\\\\?\\") ? 4 : 0;
  for (size_t end = wide.find_first_of(L"\\/", start); start != std::wstring::npos;
       start = end == std::wstring::npos ? end : end + 1, end = wide.find_first_of(L"\\/", start)) {
    const std::wstring prefix = wide.substr(0, end);
    if (prefix.empty() || prefix.back() == L':' || prefix.ends_with(L"\\\\?")) continue;
    if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
        GetLastError() != ERROR_ACCESS_DENIED) {
      // A share or a drive's root refuses creation; the last check decides.
      if (end == std::wstring::npos) return last_errno();
    }
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_errno();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
}

WindowsTextSink::WindowsTextSink(Stream stream)
    : handle_(GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)) {
  DWORD mode = 0;
  console_ =
      handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
  code_page_ = GetConsoleOutputCP();
  if (code_page_ == 0) code_page_ = GetOEMCP();
}

IoResult WindowsTextSink::write(const char* bytes, size_t size) {
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return IoResult::failure(EBADF);
  const std::wstring wide = widen(std::string_view(bytes, size));
  if (console_) {
    for (size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(handle_, wide.data() + done, chunk, &written, nullptr) || written == 0)
        return IoResult::failure(last_errno());
      done += written;
    }
    return IoResult::success();
  }
  if (code_page_ == CP_UTF8)
    return write_handle(handle_, reinterpret_cast<const uint8_t*>(bytes), size);
  const int length = WideCharToMultiByte(code_page_, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string encoded(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(code_page_, 0, wide.data(), static_cast<int>(wide.size()), encoded.data(),
                      length, nullptr, nullptr);
  return write_handle(handle_, reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
}

}  // namespace torvane
