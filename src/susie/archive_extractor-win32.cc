// axkoru: the Susie archive extractor ("00AM") that shows a picture of
// several pages as a folder of pages, PIC.KRU-1.bmp, PIC.KRU-2.bmp and so
// on, each extracted as a BMP file with the import filter's pixels. An
// entry's position is its page's number from 0.

#include <windows.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "susie_interface.h"
#include "susie_picture.h"

using namespace torvane::susie;

namespace {

const char* const kPluginInfo[] = {
    "00AM",
    "axkoru " TORVANE_VERSION_TEXT " (torvane): the pages of KORU pictures and their .DAT files",
    "*.KRU;*.DAT",
    "KORU picture",
};

// What an entry's method says.
constexpr char kMethod[] = "page";

// The pages listed: a page's entry, its name and the size of its BMP.
struct Page {
  std::wstring name;
  uint64_t size;
};

// The name that the pages of the picture `path` are listed under.
std::wstring picture_name(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/:");
  const std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
  return name.empty() ? L"page" : name;
}

// Every page up to the first that lies wholly past the file's end, so
// that a header claiming thousands of pages lists only those the file
// holds. A page over the pixel limit is listed, of no size.
int list_pages(OpenedPicture& picture, std::vector<Page>& pages) {
  const std::wstring base = picture_name(picture.path());
  for (int page = 1; page <= picture.info().pages; ++page) {
    torvane_image image{};
    DibLayout layout;
    const int laid_out = lay_out_page(picture.get(), page, 0, image, layout);
    if (laid_out == kDataBroken && page > 1) break;
    if (laid_out != kAllRight && laid_out != kNoMemory) return laid_out;
    pages.push_back({base + L"-" + std::to_wstring(page) + L".bmp",
                     laid_out == kAllRight ? layout.bmp_size() : 0});
  }
  return kAllRight;
}

int open_archive(const std::wstring& name, const void* bytes, LONG_PTR length, unsigned flag,
                 OpenedPicture& picture, std::vector<Page>& pages) {
  if (length < 0) return kNotSupported;
  const int opened = (flag & kInputMask) == kInputMemory
                         ? picture.open_memory(bytes, static_cast<size_t>(length))
                         : picture.open_file(name, static_cast<uint64_t>(length));
  if (opened != kAllRight) return opened;
  return list_pages(picture, pages);
}

void copy_name(const std::wstring& name, char (&into)[200]) {
  std::memset(into, 0, sizeof into);
  WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, into, sizeof into - 1, nullptr, nullptr);
}

void copy_name(const std::wstring& name, WCHAR (&into)[200]) {
  std::memset(into, 0, sizeof into);
  name.copy(into, std::size(into) - 1);
}

template <typename Info>
void fill_entry(const OpenedPicture& picture, const std::vector<Page>& pages, size_t index,
                Info& entry) {
  std::memset(&entry, 0, sizeof entry);
  std::memcpy(entry.method, kMethod, sizeof kMethod);
  entry.position = index;
  entry.compressed_size = static_cast<ULONG_PTR>(pages[index].size);
  entry.file_size = static_cast<ULONG_PTR>(pages[index].size);
  entry.timestamp = static_cast<ULONG_PTR>(picture.modified());
  copy_name(pages[index].name, entry.file_name);
}

template <typename Info>
int archive_info(const std::wstring& name, const void* bytes, LONG_PTR length, unsigned flag,
                 HLOCAL* list) {
  if (!list) return kOtherError;
  *list = nullptr;
  try {
    OpenedPicture picture;
    std::vector<Page> pages;
    if (const int opened = open_archive(name, bytes, length, flag, picture, pages)) return opened;
    // One entry a page, and one of zeros after them: its method empty.
    const HLOCAL memory = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, (pages.size() + 1) * sizeof(Info));
    if (!memory) return kNoMemory;
    Info* entries = static_cast<Info*>(memory);
    for (size_t i = 0; i < pages.size(); ++i) fill_entry(picture, pages, i, entries[i]);
    *list = memory;
    return kAllRight;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (...) {
    return kOtherError;
  }
}

bool same_name(const std::wstring& wanted, const std::wstring& name, bool any_case) {
  if (!any_case) return wanted == name;
  return CompareStringOrdinal(wanted.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The entry asked for by its name, which may come with the path that the
// list gave it, an empty one.
template <typename Info>
int file_info(const std::wstring& name, const void* bytes, LONG_PTR length, unsigned flag,
              const std::wstring& wanted, Info* info) {
  if (!info) return kOtherError;
  try {
    OpenedPicture picture;
    std::vector<Page> pages;
    if (const int opened = open_archive(name, bytes, length, flag, picture, pages)) return opened;
    const std::wstring bare = picture_name(wanted);
    for (size_t i = 0; i < pages.size(); ++i) {
      if (same_name(bare, pages[i].name, (flag & kIgnoreCase) != 0)) {
        fill_entry(picture, pages, i, *info);
        return kAllRight;
      }
    }
    return kOtherError;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (...) {
    return kOtherError;
  }
}

// Writes `size` bytes to `path` through a temporary file beside it,
// renamed into place once every byte is written and the file closed.
int write_file(const std::wstring& path, const uint8_t* bytes, size_t size) {
  const std::wstring temporary = path + L".ax-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kFileWriteError;
  bool written = true;
  for (size_t done = 0; written && done < size;) {
    const DWORD asked = static_cast<DWORD>(size - done < (1u << 30) ? size - done : 1u << 30);
    DWORD wrote = 0;
    written = WriteFile(file, bytes + done, asked, &wrote, nullptr) && wrote == asked;
    done += wrote;
  }
  written = CloseHandle(file) && written;
  if (!written || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temporary.c_str());
    return kFileWriteError;
  }
  return kAllRight;
}

// Extracts the page at `position` of the picture in the file `name`: into
// a handle that `destination` points at, or into the folder `folder`.
int file(const std::wstring& name, LONG_PTR position, void* destination, const std::wstring& folder,
         unsigned flag, ProgressCallback callback, LONG_PTR user) {
  const bool to_memory = (flag & kOutputMask) == kOutputMemory;
  if (to_memory && destination) *static_cast<HLOCAL*>(destination) = nullptr;
  // A page has no bytes of its own to hand over from memory: only the
  // whole picture, by its file, tells which page is asked for.
  if ((flag & kInputMask) != kInputFile) return kNoFunction;
  if (to_memory && !destination) return kOtherError;
  try {
    OpenedPicture picture;
    std::vector<Page> pages;
    if (const int opened = open_archive(name, nullptr, 0, kInputFile, picture, pages))
      return opened;
    if (position < 0 || static_cast<size_t>(position) >= pages.size()) return kOtherError;
    HLOCAL bmp = nullptr;
    const int page = static_cast<int>(position) + 1;
    if (const int drawn = draw_bmp(picture.get(), page, Progress{callback, user}, &bmp))
      return drawn;
    if (to_memory) {
      *static_cast<HLOCAL*>(destination) = bmp;
      return kAllRight;
    }
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    path += pages[static_cast<size_t>(position)].name;
    const int written = write_file(path, static_cast<const uint8_t*>(bmp),
                                   static_cast<size_t>(pages[static_cast<size_t>(position)].size));
    LocalFree(bmp);
    return written;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (...) {
    return kOtherError;
  }
}

std::wstring input_name(const char* buffer, unsigned flag) {
  return (flag & kInputMask) == kInputMemory ? L"" : wide_from_ansi(buffer);
}

std::wstring input_name(const wchar_t* buffer, unsigned flag) {
  return (flag & kInputMask) == kInputMemory || !buffer ? L"" : buffer;
}

}  // namespace

extern "C" {

int __stdcall GetPluginInfo(int number, LPSTR buffer, int size) {
  return plugin_info(kPluginInfo, std::size(kPluginInfo), number, buffer, size);
}

int __stdcall GetPluginInfoW(int number, LPWSTR buffer, int size) {
  return plugin_info(kPluginInfo, std::size(kPluginInfo), number, buffer, size);
}

int __stdcall IsSupported(LPCSTR name, void* where) {
  return supported(wide_from_ansi(name), where);
}

int __stdcall IsSupportedW(LPCWSTR name, void* where) {
  return supported(name ? name : L"", where);
}

int __stdcall GetArchiveInfo(LPCSTR buffer, LONG_PTR length, unsigned flag, HLOCAL* list) {
  return archive_info<FileInfo>(input_name(buffer, flag), buffer, length, flag, list);
}

int __stdcall GetArchiveInfoW(LPCWSTR buffer, LONG_PTR length, unsigned flag, HLOCAL* list) {
  return archive_info<FileInfoW>(input_name(buffer, flag), buffer, length, flag, list);
}

int __stdcall GetFileInfo(LPCSTR buffer, LONG_PTR length, LPCSTR name, unsigned flag,
                          FileInfo* info) {
  return file_info(input_name(buffer, flag), buffer, length, flag, wide_from_ansi(name), info);
}

int __stdcall GetFileInfoW(LPCWSTR buffer, LONG_PTR length, LPCWSTR name, unsigned flag,
                           FileInfoW* info) {
  return file_info(input_name(buffer, flag), buffer, length, flag, name ? name : L"", info);
}

int __stdcall GetFile(LPCSTR source, LONG_PTR position, LPSTR destination, unsigned flag,
                      ProgressCallback callback, LONG_PTR user) {
  const bool to_memory = (flag & kOutputMask) == kOutputMemory;
  return file(input_name(source, flag), position, destination,
              to_memory ? L"" : wide_from_ansi(destination), flag, callback, user);
}

int __stdcall GetFileW(LPCWSTR source, LONG_PTR position, LPWSTR destination, unsigned flag,
                       ProgressCallback callback, LONG_PTR user) {
  const bool to_memory = (flag & kOutputMask) == kOutputMemory;
  return file(input_name(source, flag), position, destination,
              to_memory || !destination ? L"" : destination, flag, callback, user);
}

}  // extern "C"
