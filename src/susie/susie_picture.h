#pragma once

// What both plug-ins share: telling a picture by its first bytes, opening
// one from a file (by name, at an offset) or from memory through the C
// library, and drawing a page as a DIB or a BMP file's bytes.

#include <windows.h>

#include <cstdint>
#include <string>

#include "susie_interface.h"
#include "torvane/torvane.h"

namespace torvane::susie {

// True where `head`, the first bytes of a file (zeros after its end),
// starts a picture that the plug-ins read: a KORU picture by the rule of
// the MIME type's magic, whatever its name; a .DAT by its name and its
// header's reserved zeros, and, where the name leads to the file, by the
// library's drawing it: its table ended and its size fitting one shape.
bool is_supported(const std::wstring& name, const uint8_t* head, size_t size);

// The first bytes that IsSupported is handed: `where` points at them, or,
// in the old form, is a file handle whose next bytes are read.
bool read_probe(void* where, uint8_t (&head)[kProbeSize], size_t& size);

// The reads of a picture in a file, `base` bytes in.
struct FileReader {
  HANDLE file;
  uint64_t base;
};

// A picture opened through the C library, with its file kept open while
// it is read.
class OpenedPicture {
 public:
  OpenedPicture() = default;
  OpenedPicture(const OpenedPicture&) = delete;
  OpenedPicture& operator=(const OpenedPicture&) = delete;
  ~OpenedPicture();

  // From the file `path`, the picture starting `offset` bytes in: a
  // SusieResult. A .DAT's shape is settled by the KORU picture beside it
  // where its size leaves a choice.
  int open_file(const std::wstring& path, uint64_t offset);
  // From `size` bytes at `bytes`, which stay where they are until closed.
  int open_memory(const void* bytes, size_t size);

  torvane_picture* get() const { return picture_; }
  const torvane_info& info() const { return info_; }
  const std::wstring& path() const { return path_; }
  // The file's last change in seconds since 1970, 0 from memory.
  uint64_t modified() const;

 private:
  int finish_opening(torvane_status status);
  void settle_by_koru_beside();

  torvane_picture* picture_ = nullptr;
  torvane_info info_{};
  HANDLE file_ = INVALID_HANDLE_VALUE;
  FileReader reader_{};  // the library keeps its address while the picture is open
  std::wstring path_;
};

// The SusieResult for a status of the library.
int result_of(torvane_status status);

// How page `page` is laid out as a DIB, drawn at `longest_side` (0: full
// size): the header and palette, and the rows.
struct DibLayout {
  BITMAPINFOHEADER header{};
  RGBQUAD palette[256]{};
  size_t palette_entries = 0;
  size_t stride = 0;  // bytes a row, a multiple of 4
  size_t info_size() const { return sizeof(header) + palette_entries * sizeof(RGBQUAD); }
  size_t bits_size() const { return stride * header.biHeight; }
  size_t bmp_size() const { return sizeof(BITMAPFILEHEADER) + info_size() + bits_size(); }
};

// Starts page `page` and lays it out: a SusieResult.
int lay_out_page(torvane_picture* picture, int page, int longest_side, torvane_image& image,
                 DibLayout& layout);

struct Progress {
  ProgressCallback callback = nullptr;
  LONG_PTR user = 0;
};

// Page `page` as a DIB: its BITMAPINFO and its bits, bottom-up, each a
// LocalAlloc'd handle that the caller frees; a SusieResult, and no handle
// where it fails.
int draw_dib(torvane_picture* picture, int page, int longest_side, const Progress& progress,
             HLOCAL* info, HLOCAL* bits);

// Page `page` at full size as the bytes of a BMP file, in one
// LocalAlloc'd handle.
int draw_bmp(torvane_picture* picture, int page, const Progress& progress, HLOCAL* bmp);

// Text between the viewers' code page or UTF-16 and UTF-8.
std::wstring wide_from_ansi(const char* text);
std::string utf8_from_wide(const std::wstring& text);
std::wstring wide_from_utf8(const std::string& text);

// GetPluginInfo's answer: text `number` of `count` into `buffer` of
// `size` characters, cut to fit and ended with a zero; the characters
// written, 0 for a number past the texts.
template <typename Char>
int plugin_info(const char* const* texts, size_t count, int number, Char* buffer, int size) {
  if (number < 0 || static_cast<size_t>(number) >= count || !buffer || size <= 0) return 0;
  const char* text = texts[number];
  int written = 0;
  while (text[written] && written < size - 1) {
    buffer[written] = static_cast<Char>(static_cast<unsigned char>(text[written]));
    ++written;
  }
  buffer[written] = 0;
  return written;
}

// IsSupported's answer for the file `name` whose first bytes `where`
// gives (read_probe): 1 where it is taken, else 0.
int supported(const std::wstring& name, void* where);

}  // namespace torvane::susie
