// ifkoru: the Susie import filter ("00IN") for KORU pictures and their
// .DAT files. Page 1 is the picture: a KORU picture 4 bits a pixel with
// its palette, a .DAT 1 bit a pixel with black ink on white, bottom-up,
// the pixels of torvane-png; its preview scaled down by the library's
// area averaging.

#include <windows.h>

#include <cstring>
#include <new>

#include "susie_interface.h"
#include "susie_picture.h"

using namespace torvane::susie;

namespace {

// GetPluginInfo's texts: the interface, the name, then pairs of the
// extensions and the type's name.
const char* const kPluginInfo[] = {
    "00IN",
    "ifkoru " TORVANE_VERSION_TEXT " (torvane): KORU pictures and their .DAT files",
    "*.KRU;*.DAT",
    "KORU picture",
};

// The longer side of a preview, where the page is larger.
constexpr int kPreviewSide = 256;

// Opens `picture` from one of two inputs, told apart by the kInputMask bits of `flag`: in memory,
// `bytes` holds the picture and `length` is its size, and `name` goes unused; otherwise `name` is
// the file, `bytes` goes unused and `length` is handed on as open_file's second argument.
int open_picture(const std::wstring& name, const void* bytes, LONG_PTR length, unsigned flag,
                 OpenedPicture& picture) {
  if ((flag & kInputMask) == kInputMemory) {
    // A negative length has to be refused before the cast, which would turn -1 into the largest
    // size_t.
    if (length < 0) return kNotSupported;
    return picture.open_memory(bytes, static_cast<size_t>(length));
  }
  if (length < 0) return kNotSupported;
  return picture.open_file(name, static_cast<uint64_t>(length));
}

// Gives the size and depth of page 1 without drawing it. `info` is written only once the picture
// is open and its size known, so on a failure the caller's structure keeps what it held.
int picture_info(const std::wstring& name, const void* bytes, LONG_PTR length, unsigned flag,
                 PictureInfo* info) {
  if (!info) return kOtherError;
  try {
    OpenedPicture picture;
    if (const int opened = open_picture(name, bytes, length, flag, picture)) return opened;
    int width = 0, height = 0;
    const torvane_status sized = torvane_page_size(picture.get(), 1, 0, &width, &height);
    // A page over the pixel limit still has its size reported here; any other failure ends the
    // call with its translated code.
    if (sized != TORVANE_OK && sized != TORVANE_ERR_OVER_PIXEL_LIMIT) return result_of(sized);
    // Clears the fields that are not set below, so that the host reads zeros there and not its own
    // old memory.
    std::memset(info, 0, sizeof *info);
    info->width = width;
    info->height = height;
    info->colour_depth = picture.info().kind == TORVANE_DAT ? 1 : 4;
    return kAllRight;
  } catch (const std::bad_alloc&) {
    // The exceptions end here as result codes, since the host calls through a C interface and
    // cannot catch them.
    return kNoMemory;
  } catch (...) {
    return kOtherError;
  }
}

// Draws page 1 for both GetPicture and GetPreview. A `longest_side` of 0 asks for full size; a
// positive one is a limit that only shrinks.
int picture(const std::wstring& name, const void* bytes, LONG_PTR length, unsigned flag,
            HLOCAL* info, HLOCAL* bits, ProgressCallback callback, LONG_PTR user,
            int longest_side) {
  // Both handles are nulled before anything can fail, so an early return leaves the host no stale
  // handle to free.
  if (info) *info = nullptr;
  if (bits) *bits = nullptr;
  try {
    OpenedPicture picture;
    if (const int opened = open_picture(name, bytes, length, flag, picture)) return opened;
    int side = 0;
    if (longest_side > 0) {
      int width = 0, height = 0;
      torvane_page_size(picture.get(), 1, 0, &width, &height);
      // With a limit of 256, a page of 640 by 400 is drawn with side 256, while one of 200 by 100
      // keeps side 0 and is not enlarged.
      if (width > longest_side || height > longest_side) side = longest_side;
    }
    return draw_dib(picture.get(), 1, side, Progress{callback, user}, info, bits);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  } catch (...) {
    return kOtherError;
  }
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

int __stdcall GetPictureInfo(LPCSTR buffer, LONG_PTR length, unsigned flag, PictureInfo* info) {
  const bool memory = (flag & kInputMask) == kInputMemory;
  // For memory input `buffer` holds picture bytes, not text, and need not end in a zero, so it
  // must not be converted as a name.
  return picture_info(memory ? L"" : wide_from_ansi(buffer), buffer, length, flag, info);
}

int __stdcall GetPictureInfoW(LPCWSTR buffer, LONG_PTR length, unsigned flag, PictureInfo* info) {
  const bool memory = (flag & kInputMask) == kInputMemory;
  // A null `buffer` becomes an empty name, because a std::wstring cannot be built from a null
  // pointer.
  return picture_info(memory || !buffer ? L"" : buffer, buffer, length, flag, info);
}

int __stdcall GetPicture(LPCSTR buffer, LONG_PTR length, unsigned flag, HLOCAL* info, HLOCAL* bits,
                         ProgressCallback callback, LONG_PTR user) {
  const bool memory = (flag & kInputMask) == kInputMemory;
  return picture(memory ? L"" : wide_from_ansi(buffer), buffer, length, flag, info, bits, callback,
                 user, 0);
}

int __stdcall GetPictureW(LPCWSTR buffer, LONG_PTR length, unsigned flag, HLOCAL* info,
                          HLOCAL* bits, ProgressCallback callback, LONG_PTR user) {
  const bool memory = (flag & kInputMask) == kInputMemory;
  return picture(memory || !buffer ? L"" : buffer, buffer, length, flag, info, bits, callback, user,
                 0);
}

int __stdcall GetPreview(LPCSTR buffer, LONG_PTR length, unsigned flag, HLOCAL* info, HLOCAL* bits,
                         ProgressCallback callback, LONG_PTR user) {
  const bool memory = (flag & kInputMask) == kInputMemory;
  // Differs from GetPicture only in the limit passed last.
  return picture(memory ? L"" : wide_from_ansi(buffer), buffer, length, flag, info, bits, callback,
                 user, kPreviewSide);
}

int __stdcall GetPreviewW(LPCWSTR buffer, LONG_PTR length, unsigned flag, HLOCAL* info,
                          HLOCAL* bits, ProgressCallback callback, LONG_PTR user) {
  const bool memory = (flag & kInputMask) == kInputMemory;
  return picture(memory || !buffer ? L"" : buffer, buffer, length, flag, info, bits, callback, user,
                 kPreviewSide);
}

}  // extern "C"
