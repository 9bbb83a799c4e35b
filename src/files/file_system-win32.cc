#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "windows_file_system.h"
#include "windows_handles.h"
#include "windows_targets.h"

namespace torvane {

namespace {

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
  // A device is not a picture, and reading one could wait for ever (CON)
  // or take another program's bytes (a pipe): it is not found, as a file
  // of that name could not be.
  if (names_a_device(name)) {
    opened.error = ENOENT;
    return opened;
  }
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
  // Only a file on a disk is read: anything else that a name reached is a
  // device by another name.
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    opened.error = ENOENT;
    return opened;
  }
  if (!GetFileSizeEx(handle, &size)) {
    opened.error = last_errno();
    CloseHandle(handle);
    return opened;
  }
  opened.source = disk_file_source(handle, static_cast<uint64_t>(size.QuadPart));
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
  return create_windows_target(name, replaced_targets_);
}

OpenedSource WindowsFileSystem::standard_input() {
  return read_whole(GetStdHandle(STD_INPUT_HANDLE));
}

CreatedTarget WindowsFileSystem::open_in_place(const std::string& name) {
  return open_in_place_windows_target(name);
}

CreatedTarget WindowsFileSystem::standard_output() { return standard_output_windows_target(); }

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

}  // namespace torvane
