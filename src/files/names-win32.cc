#include <windows.h>

#include <cerrno>

#include "windows_names.h"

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

namespace {

char folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// "X:" and a separator or the end: a drive's own path.
bool starts_with_drive(std::string_view name) {
  return name.size() >= 2 && folded(name[0]) >= 'A' && folded(name[0]) <= 'Z' && name[1] == ':' &&
         (name.size() == 2 || is_separator(name[2]));
}

bool starts_with_folded(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (folded(name[i]) != prefix[i]) return false;
  return true;
}

// A last component that Windows takes for a DOS device: its name up to the
// first dot or colon, less trailing blanks, is one of the reserved names.
bool is_dos_device_component(std::string_view component) {
  std::string_view base = component.substr(0, component.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper += folded(c);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (upper == device) return true;
  // COM1 to COM9 and LPT1 to LPT9, and the superscript digits ¹, ² and ³
  // (UTF-8 C2 B9, C2 B2, C2 B3) that Windows takes for 1, 2 and 3.
  if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) return false;
  const std::string_view digit = std::string_view(upper).substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') ||
         digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

bool names_a_device(std::string_view name) {
  // "\\.\" and "\\?\" lead into the namespace of devices, where only a
  // drive's paths ("C:\PIC"), the shares ("UNC\") and the volumes
  // ("Volume{...}") hold files.
  if (name.size() >= 4 && is_separator(name[0]) && is_separator(name[1]) &&
      (name[2] == '.' || name[2] == '?') && is_separator(name[3])) {
    const std::string_view rest = name.substr(4);
    const bool holds_files = (starts_with_drive(rest) && rest.size() > 2) ||
                             (starts_with_folded(rest, "UNC") && rest.size() > 3 &&
                              is_separator(rest[3])) ||
                             starts_with_folded(rest, "VOLUME{");
    return !holds_files;
  }
  // A share's paths are the server's to read: Windows looks for no DOS
  // device in them.
  if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) return false;
  const size_t separator = name.find_last_of("\\/");
  std::string_view component =
      separator == std::string_view::npos ? name : name.substr(separator + 1);
  // A drive-relative name ("C:NUL") names the device as well.
  if (separator == std::string_view::npos && component.size() > 2 && component[1] == ':')
    component.remove_prefix(2);
  return is_dos_device_component(component);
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

}  // namespace torvane
