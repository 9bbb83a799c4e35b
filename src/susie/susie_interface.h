#pragma once

// The Susie plug-in interface, as viewers call it: the error codes, the
// structures in their 32-bit and 64-bit layouts, and the progress
// callback. The 32-bit layouts are packed; the 64-bit ones keep the
// padding that the 64-bit interface names, so that a 64-bit viewer finds
// each field where its own header puts it.

#include <windows.h>

#include <cstdint>

namespace torvane::susie {

// What every entry point returns, beside IsSupported and GetPluginInfo.
enum SusieResult : int {
  kNoFunction = -1,  // this entry point does nothing here
  kAllRight = 0,
  kAborted = 1,       // the progress callback asked to stop
  kNotSupported = 2,  // no picture of these formats
  kDataBroken = 3,    // a picture, but cut short or inconsistent
  kNoMemory = 4,      // no memory, or the page would be too large to hold
  kMemoryError = 5,   // a handle could not be locked
  kFileReadError = 6,
  kOtherError = 8,
  kFileWriteError = 9,
};

// Viewers hand over this many bytes of a file's start to IsSupported.
constexpr size_t kProbeSize = 2048;

// The input and output kinds in a call's flag.
constexpr unsigned kInputMask = 0x7;       // 00000111: where the picture is
constexpr unsigned kInputFile = 0;         // a file's name, and the picture's offset in it
constexpr unsigned kInputMemory = 1;       // the picture's bytes, and their number
constexpr unsigned kOutputMask = 0x700;    // 00000111 00000000: where GetFile puts a file
constexpr unsigned kOutputFile = 0x000;    // a folder, in which the file is written
constexpr unsigned kOutputMemory = 0x100;  // a handle, LocalAlloc'd, holding the file
constexpr unsigned kIgnoreCase = 0x80;     // 10000000: GetFileInfo matches names in any case

typedef int(__stdcall* ProgressCallback)(int done, int total, LONG_PTR user);

#pragma pack(push, 1)
struct PictureInfo {
  long left, top;
  long width, height;
  WORD x_density, y_density;
  short colour_depth;
#ifdef _WIN64
  char padding[2];
#endif
  HLOCAL text;
};

// An archive's entry. The timestamp is seconds since 1970 (UTC), as wide
// as a pointer.
struct FileInfo {
  unsigned char method[8];
  ULONG_PTR position;
  ULONG_PTR compressed_size;
  ULONG_PTR file_size;
  ULONG_PTR timestamp;
  char path[200];
  char file_name[200];
  unsigned long crc;
#ifdef _WIN64
  char padding[4];
#endif
};
#pragma pack(pop)

// The same in UTF-16, in the natural layout.
struct FileInfoW {
  unsigned char method[8];
  ULONG_PTR position;
  ULONG_PTR compressed_size;
  ULONG_PTR file_size;
  ULONG_PTR timestamp;
  WCHAR path[200];
  WCHAR file_name[200];
  unsigned long crc;
};

#ifdef _WIN64
static_assert(sizeof(PictureInfo) == 32 && sizeof(FileInfo) == 448 && sizeof(FileInfoW) == 848);
#else
static_assert(sizeof(PictureInfo) == 26 && sizeof(FileInfo) == 428 && sizeof(FileInfoW) == 828);
#endif

}  // namespace torvane::susie
