// A viewer's side of the Susie plug-ins, for make test-windows: loads a
// plug-in with LoadLibrary, looks its entry points up by their plain
// names, and calls them as a viewer does, printing what each gave, one
// line a call, and writing the pages drawn as netpbm P6 files for the
// tests to hold against Linux torvane-png.
//
//   susie_host PLUGIN exports
//   susie_host PLUGIN picture FOLDER FILE...   (the import filter)
//   susie_host PLUGIN archive FOLDER FILE...   (the archive extractor)
//   susie_host PLUGIN statuses FILE...         (results and times)
//   susie_host PLUGIN cancel FILE
//   susie_host PLUGIN extract FILE FOLDER...   (GetFile into folders)

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each command fetches the plug-in's entry points by name from the shared `plugin` handle, calls
// them through these signatures and boils the answers down to printed results and P6 bytes. wmain
// loads the plug-in before it runs a command and frees it afterwards. Picture handles mostly go
// through take_dib, which copies out the pixels and frees them, so that calls made in different
// forms can be compared byte for byte. The callbacks count into the global `progress_calls`, which
// a command sets to zero before a call that it wants counted.
typedef int(__stdcall* Progress)(int, int, LONG_PTR);
typedef int(__stdcall* GetPluginInfoA)(int, LPSTR, int);
typedef int(__stdcall* GetPluginInfoW)(int, LPWSTR, int);
typedef int(__stdcall* IsSupportedA)(LPCSTR, void*);
typedef int(__stdcall* IsSupportedW)(LPCWSTR, void*);
typedef int(__stdcall* GetPictureA)(LPCSTR, LONG_PTR, unsigned, HLOCAL*, HLOCAL*, Progress,
                                    LONG_PTR);
typedef int(__stdcall* GetPictureW)(LPCWSTR, LONG_PTR, unsigned, HLOCAL*, HLOCAL*, Progress,
                                    LONG_PTR);
typedef int(__stdcall* GetArchiveInfoA)(LPCSTR, LONG_PTR, unsigned, HLOCAL*);
typedef int(__stdcall* GetArchiveInfoW)(LPCWSTR, LONG_PTR, unsigned, HLOCAL*);
// The third argument has two meanings: the folder to write into, or, with kToMemory, the address
// of an HLOCAL cast to a string pointer, through which the block comes back.
typedef int(__stdcall* GetFileA)(LPCSTR, LONG_PTR, LPSTR, unsigned, Progress, LONG_PTR);
typedef int(__stdcall* GetFileW)(LPCWSTR, LONG_PTR, LPWSTR, unsigned, Progress, LONG_PTR);

// The layouts a viewer's header gives them.
#pragma pack(push, 1)
struct PictureInfo {
  // Packed to one byte, the fields before `text` take 4 * 4 + 2 * 2 + 2 = 22 bytes, since a long
  // has 4 bytes on Windows in 64-bit programs too.
  long left, top, width, height;
  WORD x_density, y_density;
  short colour_depth;
#ifdef _WIN64
  // Packing would put the 8-byte handle at offset 22; these two bytes move it to 24 and make the
  // whole 32 bytes. A 32-bit build has no such gap, and its structure is 26 bytes.
  char padding[2];
#endif
  HLOCAL text;
};
struct FileInfo {
  // A zero in the first byte marks the end of a list of entries, which is how archives() counts
  // them.
  unsigned char method[8];
  ULONG_PTR position, compressed_size, file_size, timestamp;
  char path[200], file_name[200];
  unsigned long crc;
#ifdef _WIN64
  // The list is an array, so its stride matters: 8 + 4 * 8 + 400 + 4 = 444 bytes, and 448 with
  // these four. Without them every entry after the first would be read from the wrong place.
  char padding[4];
#endif
};
#pragma pack(pop)
// This one stands after the pack(pop), so the compiler's own alignment applies: on 64 bits 8 + 32
// + 800 + 4 = 844 bytes are rounded up to 848, with no padding field written out.
struct FileInfoW {
  unsigned char method[8];
  ULONG_PTR position, compressed_size, file_size, timestamp;
  WCHAR path[200], file_name[200];
  unsigned long crc;
};
typedef int(__stdcall* GetPictureInfoA)(LPCSTR, LONG_PTR, unsigned, PictureInfo*);
typedef int(__stdcall* GetFileInfoA)(LPCSTR, LONG_PTR, LPCSTR, unsigned, FileInfo*);
typedef int(__stdcall* GetFileInfoWide)(LPCWSTR, LONG_PTR, LPCWSTR, unsigned, FileInfoW*);

// kFromFile is zero, so or-ing it in only documents the call. With kFromMemory the first two
// arguments change their meaning, from a file's name and an offset in it to a buffer's address and
// its length.
constexpr unsigned kFromFile = 0, kFromMemory = 1, kToMemory = 0x100, kAnyCase = 0x80;

// Set once by wmain before any command runs; entry() and the direct GetProcAddress calls all read
// it.
HMODULE plugin;

// The caller names the signature and nothing checks it against the export, so a wrong typedef
// shows only when the call goes astray. A name that is not exported gives null; exports() tests
// the names before it calls any.
template <typename Function>
Function entry(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(plugin, name)));
}

std::string narrow(const std::wstring& text, UINT code_page) {
  // A length of -1 makes the count include the closing zero: L"abc" in UTF-8 gives 4, the buffer
  // takes 4, and the resize below cuts it back to 3. A failed conversion gives 0 and so an empty
  // string.
  const int size =
      WideCharToMultiByte(code_page, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
  return out;
}

std::string utf8(const std::wstring& text) { return narrow(text, CP_UTF8); }
// For the entry points without a W. A character that the code page lacks is replaced, so such a
// path no longer names the same file.
std::string ansi(const std::wstring& text) { return narrow(text, CP_ACP); }

// A name in the ANSI code page, for the output in UTF-8.
std::string utf8_of_ansi(const char* text) {
  // Windows converts between code pages by way of UTF-16, hence the detour through a wide string.
  // The size counts the closing zero here too.
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  wide.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
  return utf8(wide);
}

std::vector<uint8_t> read_whole(const std::wstring& path) {
  // A file that cannot be opened reads as empty, just as a file of no bytes does. Binary mode
  // keeps line ends and 0x1A bytes as they are.
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool write_whole(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closed before the stream is tested, because the last buffered bytes may be written, and fail,
  // only here.
  out.close();
  return static_cast<bool>(out);
}

// Either kind of slash ends the folder part, since both may occur in one path; a path with neither
// is returned whole.
std::wstring base_name(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// A DIB as a P6 file: the header, its palette where it has one, the rows
// bottom-up and 4-byte aligned.
std::vector<uint8_t> p6_of_dib(const BITMAPINFOHEADER* header, const uint8_t* bits) {
  // The palette begins where the header ends by its own biSize, so a longer kind of header works
  // as well.
  const auto* palette =
      reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(header) + header->biSize);
  const long width = header->biWidth, height = header->biHeight;
  const int depth = header->biBitCount;
  // Rows are padded to whole 32-bit words: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 = 2
  // words, so 8 bytes.
  const size_t stride = ((static_cast<size_t>(width) * depth + 31) / 32) * 4;
  const std::string head =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (long y = 0; y < height; ++y) {
    // The DIB's last stored row is the picture's top one, so with a height of 400, y = 0 reads row
    // 399.
    const uint8_t* row = bits + static_cast<size_t>(height - 1 - y) * stride;
    for (long x = 0; x < width; ++x) {
      if (depth == 24) {
        // A DIB stores blue, green, red; P6 wants red first.
        out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        continue;
      }
      unsigned index = 0;
      if (depth == 8) index = row[x];
      // The left pixel of a pair is in the high four bits: x = 0 shifts by 4, and x = 1 takes the
      // low bits of the same byte.
      if (depth == 4) index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
      // The leftmost pixel is the top bit: x = 10 lies in byte 1, shifted right by 7 - 2 = 5.
      if (depth == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
      out.insert(out.end(),
                 {palette[index].rgbRed, palette[index].rgbGreen, palette[index].rgbBlue});
    }
  }
  return out;
}

std::vector<uint8_t> p6_of_bmp(const uint8_t* bmp, size_t size) {
  // The size is tested first, so an empty buffer, whose pointer may be null, is never read.
  // Anything that is not a BMP gives an empty result, which callers take as nothing to write.
  if (size < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) || bmp[0] != 'B' || bmp[1] != 'M')
    return {};
  BITMAPFILEHEADER file_header;
  std::memcpy(&file_header, bmp, sizeof file_header);
  // The info header follows the file header directly, but the pixels are found by bfOffBits,
  // counted from the start of the file, as a palette lies between.
  return p6_of_dib(reinterpret_cast<const BITMAPINFOHEADER*>(bmp + sizeof file_header),
                   bmp + file_header.bfOffBits);
}

// The DIB of two handles as a P6 file, and the handles freed.
std::vector<uint8_t> take_dib(HLOCAL info, HLOCAL bits) {
  // Stays empty unless both handles came, so a failed call and a picture of no bytes look alike to
  // the caller.
  std::vector<uint8_t> out;
  if (info && bits) {
    out = p6_of_dib(static_cast<const BITMAPINFOHEADER*>(LocalLock(info)),
                    static_cast<const uint8_t*>(LocalLock(bits)));
    LocalUnlock(info);
    LocalUnlock(bits);
  }
  // Each handle is freed by itself, so that a call which gave only one does not leak it. The
  // caller's own variables keep their old values and must not be used again before another call
  // fills them.
  if (info) LocalFree(info);
  if (bits) LocalFree(bits);
  return out;
}

// Shared by both callbacks. Whoever prints it must have set it to zero before the call and must
// read it before the next counted one.
int progress_calls;
int __stdcall count_progress(int, int, LONG_PTR) {
  ++progress_calls;
  // Zero lets the plug-in go on; any other answer, as from stop_at_once, asks it to stop.
  return 0;
}
int __stdcall stop_at_once(int, int, LONG_PTR) {
  ++progress_calls;
  return 1;
}

// IsSupported as Susie calls it: the name and the first 2 KB, zeros
// after the file's end.
int is_supported(const std::wstring& path) {
  // The vector starts as zeros and a short read leaves the rest untouched, which gives the zeros
  // after the file's end.
  std::vector<uint8_t> head(2048);
  std::ifstream in(path.c_str(), std::ios::binary);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const int ansi_answer = entry<IsSupportedA>("IsSupported")(ansi(path).c_str(), head.data());
  const int wide_answer = entry<IsSupportedW>("IsSupportedW")(path.c_str(), head.data());
  // -100 marks the two forms disagreeing, so one printed number covers both calls.
  return ansi_answer == wide_answer ? ansi_answer : -100;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

int exports() {
  // A missing name is only reported in this first loop, but GetPluginInfo and GetPluginInfoW are
  // called right after it and must be there.
  const char* names[] = {"GetPluginInfo",  "GetPluginInfoW",  "IsSupported",    "IsSupportedW",
                         "GetPictureInfo", "GetPictureInfoW", "GetPicture",     "GetPictureW",
                         "GetPreview",     "GetPreviewW",     "GetArchiveInfo", "GetArchiveInfoW",
                         "GetFileInfo",    "GetFileInfoW",    "GetFile",        "GetFileW"};
  for (const char* name : names)
    std::printf("%s %s\n", name, GetProcAddress(plugin, name) ? "found" : "missing");
  for (int number = 0; number < 6; ++number) {
    char text[256] = {};
    WCHAR wide[256] = {};
    const int got = entry<GetPluginInfoA>("GetPluginInfo")(number, text, sizeof text);
    // The wide form is given its room in characters, 256, where sizeof would give 512 bytes.
    const int got_wide = entry<GetPluginInfoW>("GetPluginInfoW")(number, wide, 256);
    std::printf("info %d %d %d %s|%s\n", number, got, got_wide, text, utf8(wide).c_str());
  }
  char small[5];
  // Filled with x so that a missing terminator shows. The test looks at the fifth byte alone, so
  // it expects text 1 to have at least four characters: they fill bytes 0 to 3 and the zero lands
  // in byte 4.
  std::memset(small, 'x', sizeof small);
  const int cut = entry<GetPluginInfoA>("GetPluginInfo")(1, small, sizeof small);
  std::printf("cut %d %s\n", cut, small[4] == 0 ? small : "unended");
  return 0;
}

// The import filter on each file: IsSupported, GetPictureInfo, and
// GetPicture by name, by name at an offset and from memory, both forms;
// the picture and its preview written as P6 files.
int pictures(const std::wstring& folder, int count, wchar_t** files) {
  for (int i = 0; i < count; ++i) {
    const std::wstring path = files[i];
    const std::string name = utf8(base_name(path));
    std::vector<uint8_t> bytes = read_whole(path);
    const int supported = is_supported(path);
    PictureInfo info{};
    const int info_result =
        entry<GetPictureInfoA>("GetPictureInfo")(ansi(path).c_str(), 0, kFromFile, &info);
    HLOCAL dib_info = nullptr, dib_bits = nullptr;
    progress_calls = 0;
    // Only the first GetPicture is timed and given a counting callback, so the time and the
    // progress count printed below belong to that call alone.
    const auto start = std::chrono::steady_clock::now();
    const int by_name = entry<GetPictureA>("GetPicture")(ansi(path).c_str(), 0, kFromFile,
                                                         &dib_info, &dib_bits, count_progress, 0);
    const double took = milliseconds_since(start);
    // This picture is the reference for the wide, memory and offset forms.
    const std::vector<uint8_t> picture = take_dib(dib_info, dib_bits);
    const int by_wide_name = entry<GetPictureW>("GetPictureW")(path.c_str(), 0, kFromFile,
                                                               &dib_info, &dib_bits, nullptr, 0);
    // Two failures give two empty pictures, which count as the same; the result codes printed
    // beside it tell that case apart.
    const bool wide_same = take_dib(dib_info, dib_bits) == picture;
    const int from_memory = entry<GetPictureA>("GetPicture")(
        reinterpret_cast<LPCSTR>(bytes.data()), static_cast<LONG_PTR>(bytes.size()), kFromMemory,
        &dib_info, &dib_bits, nullptr, 0);
    const bool memory_same = take_dib(dib_info, dib_bits) == picture;
    // The same picture 37 bytes into a file of its own.
    std::vector<uint8_t> later(37 + bytes.size(), 0x5A);
    std::copy(bytes.begin(), bytes.end(), later.begin() + 37);
    const std::wstring later_path = folder + L"\\offset-" + base_name(path);
    write_whole(later_path, later);
    const int at_offset = entry<GetPictureA>("GetPicture")(ansi(later_path).c_str(), 37, kFromFile,
                                                           &dib_info, &dib_bits, nullptr, 0);
    const bool offset_same = take_dib(dib_info, dib_bits) == picture;
    // The copy is only scaffolding; the tests find just the P6 files in the folder.
    DeleteFileW(later_path.c_str());
    const int preview = entry<GetPictureA>("GetPreview")(ansi(path).c_str(), 0, kFromFile,
                                                         &dib_info, &dib_bits, nullptr, 0);
    const std::vector<uint8_t> preview_p6 = take_dib(dib_info, dib_bits);
    // No file is written for a failed picture, so its absence shows the failure too.
    if (!picture.empty()) write_whole(folder + L"\\" + base_name(path) + L"-1.ppm", picture);
    if (!preview_p6.empty())
      write_whole(folder + L"\\" + base_name(path) + L"-preview.ppm", preview_p6);
    std::printf(
        "%s supported %d info %d %ldx%ld depth %d picture %d %d %d %d same %d %d %d preview %d "
        "progress %d ms %.1f\n",
        name.c_str(), supported, info_result, info.width, info.height, info.colour_depth, by_name,
        by_wide_name, from_memory, at_offset, wide_same, memory_same, offset_same, preview,
        progress_calls, took);
  }
  return 0;
}

// The archive extractor on each file: its list in both forms, each entry
// found again by its name in another case, and extracted to memory and
// into a folder, the same bytes both ways.
int archives(const std::wstring& folder, int count, wchar_t** files) {
  for (int i = 0; i < count; ++i) {
    const std::wstring path = files[i];
    const std::string name = utf8(base_name(path));
    HLOCAL list = nullptr, wide_list = nullptr;
    const int listed =
        entry<GetArchiveInfoA>("GetArchiveInfo")(ansi(path).c_str(), 0, kFromFile, &list);
    const int wide_listed =
        entry<GetArchiveInfoW>("GetArchiveInfoW")(path.c_str(), 0, kFromFile, &wide_list);
    std::vector<uint8_t> bytes = read_whole(path);
    HLOCAL memory_list = nullptr;
    const int memory_listed = entry<GetArchiveInfoA>("GetArchiveInfo")(
        reinterpret_cast<LPCSTR>(bytes.data()), static_cast<LONG_PTR>(bytes.size()), kFromMemory,
        &memory_list);
    size_t entries = 0;
    // Counts up to the entry whose method begins with zero; without that end mark the loop would
    // run past the block.
    if (list)
      while (static_cast<FileInfo*>(list)[entries].method[0]) ++entries;
    size_t memory_entries = 0;
    if (memory_list)
      while (static_cast<FileInfo*>(memory_list)[memory_entries].method[0]) ++memory_entries;
    std::printf("%s supported %d list %d %d %d entries %zu %zu\n", name.c_str(), is_supported(path),
                listed, wide_listed, memory_listed, entries, memory_entries);
    const std::wstring extracted = folder + L"\\extracted";
    // The result is ignored because the folder already exists from the second file on.
    CreateDirectoryW(extracted.c_str(), nullptr);
    for (size_t e = 0; e < entries; ++e) {
      // One index serves both lists, so the ANSI and wide forms must list the same pages in the
      // same order.
      const FileInfo& file = static_cast<FileInfo*>(list)[e];
      const FileInfoW& wide_file = static_cast<FileInfoW*>(wide_list)[e];
      std::string upper = file.file_name;
      CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
      FileInfo found{};
      // Looked up in capitals with kAnyCase, which should find the entry; the wide lookup uses the
      // name as listed, and the third uses capitals without the flag, to show whether case then
      // matters.
      const int info_result = entry<GetFileInfoA>("GetFileInfo")(
          ansi(path).c_str(), 0, upper.c_str(), kFromFile | kAnyCase, &found);
      FileInfoW wide_found{};
      const int wide_info_result = entry<GetFileInfoWide>("GetFileInfoW")(
          path.c_str(), 0, wide_file.file_name, kFromFile, &wide_found);
      // Writes into the same `found` as the first lookup, so the name printed below is the one
      // left by whichever call filled it last.
      const int exact_case = entry<GetFileInfoA>("GetFileInfo")(ansi(path).c_str(), 0,
                                                                upper.c_str(), kFromFile, &found);
      HLOCAL bmp = nullptr;
      progress_calls = 0;
      // The entry's `position` from the list goes in where other calls pass an offset; it is how
      // GetFile is told which entry is meant.
      const int to_memory = entry<GetFileA>("GetFile")(
          ansi(path).c_str(), static_cast<LONG_PTR>(file.position), reinterpret_cast<LPSTR>(&bmp),
          kFromFile | kToMemory, count_progress, 0);
      std::vector<uint8_t> in_memory;
      if (bmp) {
        const auto* at = static_cast<const uint8_t*>(LocalLock(bmp));
        // The call returns only a handle, so the length comes from LocalSize, and the comparison
        // with the extracted file covers the whole block.
        in_memory.assign(at, at + LocalSize(bmp));
        LocalUnlock(bmp);
        LocalFree(bmp);
      }
      const int to_file =
          entry<GetFileW>("GetFileW")(path.c_str(), static_cast<LONG_PTR>(file.position),
                                      const_cast<LPWSTR>(extracted.c_str()), kFromFile, nullptr, 0);
      // Read back under the listed name, so a file written under another name comes back empty and
      // fails the comparison.
      const std::vector<uint8_t> in_file =
          read_whole(extracted + L"\\" + std::wstring(wide_file.file_name));
      const std::vector<uint8_t> p6 = p6_of_bmp(in_memory.data(), in_memory.size());
      if (!p6.empty())
        write_whole(folder + L"\\" + std::wstring(wide_file.file_name) + L".ppm", p6);
      // Compares the sizes only, and only when the in-memory call gave a list; its entries must be
      // in the same order too.
      const bool same_entry =
          memory_list && std::memcmp(&static_cast<FileInfo*>(memory_list)[e].file_size,
                                     &file.file_size, sizeof file.file_size) == 0;
      std::printf(
          "entry %s|%s method %s position %llu size %llu %llu time %llu info %d %d %d found %s "
          "memory %d %zu file %d same %d memory-list %d progress %d\n",
          utf8_of_ansi(file.file_name).c_str(), utf8(wide_file.file_name).c_str(), file.method,
          static_cast<unsigned long long>(file.position),
          static_cast<unsigned long long>(file.file_size),
          static_cast<unsigned long long>(file.compressed_size),
          static_cast<unsigned long long>(file.timestamp), info_result, wide_info_result,
          exact_case, utf8_of_ansi(found.file_name).c_str(), to_memory, in_memory.size(), to_file,
          in_file == in_memory ? 1 : 0, same_entry ? 1 : 0, progress_calls);
    }
    if (list) LocalFree(list);
    if (wide_list) LocalFree(wide_list);
    if (memory_list) LocalFree(memory_list);
  }
  return 0;
}

// What each entry point gives for each file, and how long it took.
int statuses(int count, wchar_t** files) {
  // Only the archive extractor exports GetArchiveInfo, so its presence tells the two kinds of
  // plug-in apart and the command line need not say.
  const bool archive = GetProcAddress(plugin, "GetArchiveInfo") != nullptr;
  for (int i = 0; i < count; ++i) {
    const std::wstring path = files[i];
    // Started before is_supported, so the time printed covers every call made for this file.
    const auto start = std::chrono::steady_clock::now();
    const int supported = is_supported(path);
    int result = 0, second = 0;
    if (archive) {
      HLOCAL list = nullptr;
      result = entry<GetArchiveInfoA>("GetArchiveInfo")(ansi(path).c_str(), 0, kFromFile, &list);
      HLOCAL bmp = nullptr;
      // Position 0 is asked for without consulting the list, so GetFile is tried even where
      // listing the archive failed.
      second = entry<GetFileA>("GetFile")(ansi(path).c_str(), 0, reinterpret_cast<LPSTR>(&bmp),
                                          kFromFile | kToMemory, nullptr, 0);
      if (list) LocalFree(list);
      if (bmp) LocalFree(bmp);
    } else {
      PictureInfo info{};
      result = entry<GetPictureInfoA>("GetPictureInfo")(ansi(path).c_str(), 0, kFromFile, &info);
      HLOCAL dib_info = nullptr, dib_bits = nullptr;
      second = entry<GetPictureA>("GetPicture")(ansi(path).c_str(), 0, kFromFile, &dib_info,
                                                &dib_bits, nullptr, 0);
      // Noted before the handles are freed, and turned into -200 only when the call also reported
      // failure.
      const bool handles = dib_info || dib_bits;
      if (dib_info) LocalFree(dib_info);
      if (dib_bits) LocalFree(dib_bits);
      if (second != 0 && handles) second = -200;  // a failure must hand over nothing
    }
    std::printf("%s supported %d results %d %d ms %.1f\n", utf8(base_name(path)).c_str(), supported,
                result, second, milliseconds_since(start));
  }
  return 0;
}

// GetFile of page 1 into each folder, in both forms: their results, a
// line a folder.
int extract(const std::wstring& path, int count, wchar_t** folders) {
  for (int i = 0; i < count; ++i) {
    const std::wstring folder = folders[i];
    // The temporary strings live until the whole call has returned, so their pointers hold for its
    // length; the const_cast only fits the parameter's type.
    const int ansi_result = entry<GetFileA>("GetFile")(
        ansi(path).c_str(), 0, const_cast<LPSTR>(ansi(folder).c_str()), kFromFile, nullptr, 0);
    // Runs on the same folder after the ANSI call, so it meets whatever file that one left there.
    const int wide_result = entry<GetFileW>("GetFileW")(
        path.c_str(), 0, const_cast<LPWSTR>(folder.c_str()), kFromFile, nullptr, 0);
    std::printf("extracted %d %d\n", ansi_result, wide_result);
  }
  return 0;
}

// A progress callback that asks to stop at once, then one that lets go.
int cancel(const std::wstring& path) {
  progress_calls = 0;
  int stopped = 0, finished = 0;
  if (GetProcAddress(plugin, "GetArchiveInfo")) {
    HLOCAL bmp = nullptr;
    stopped = entry<GetFileA>("GetFile")(ansi(path).c_str(), 0, reinterpret_cast<LPSTR>(&bmp),
                                         kFromFile | kToMemory, stop_at_once, 0);
    // Shows whether the stopped call still handed over a block, which is then freed all the same.
    std::printf("handle %d\n", bmp != nullptr);
    if (bmp) LocalFree(bmp);
  } else {
    HLOCAL info = nullptr, bits = nullptr;
    stopped = entry<GetPictureA>("GetPicture")(ansi(path).c_str(), 0, kFromFile, &info, &bits,
                                               stop_at_once, 0);
    std::printf("handle %d\n", info != nullptr || bits != nullptr);
    // Called for its freeing only; the pixels are dropped.
    take_dib(info, bits);
  }
  // Kept aside because the second run counts in the same variable.
  const int calls_when_stopped = progress_calls;
  progress_calls = 0;
  // The same file again in the same process, which shows that a stopped call leaves nothing behind
  // that hinders the next.
  if (GetProcAddress(plugin, "GetArchiveInfo")) {
    HLOCAL bmp = nullptr;
    finished = entry<GetFileA>("GetFile")(ansi(path).c_str(), 0, reinterpret_cast<LPSTR>(&bmp),
                                          kFromFile | kToMemory, count_progress, 0);
    if (bmp) LocalFree(bmp);
  } else {
    HLOCAL info = nullptr, bits = nullptr;
    finished = entry<GetPictureA>("GetPicture")(ansi(path).c_str(), 0, kFromFile, &info, &bits,
                                                count_progress, 0);
    take_dib(info, bits);
  }
  std::printf("stopped %d calls %d finished %d calls %d\n", stopped, calls_when_stopped, finished,
              progress_calls);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: susie_host PLUGIN COMMAND ...\n");
    return 2;
  }
  // The host and the plug-in must be built for the same word size, or Windows refuses to load it.
  plugin = LoadLibraryW(argv[1]);
  if (!plugin) {
    std::fprintf(stderr, "susie_host: cannot load the plug-in: error %lu\n", GetLastError());
    return 1;
  }
  const std::wstring command = argv[2];
  // 2 stands for wrong use and remains when no command below matches or its arguments are too few.
  // The commands themselves return 0 whatever the plug-in answered, so tests must read the output
  // and not only the exit status.
  int status = 2;
  if (command == L"exports") status = exports();
  // argv[3] is the folder and the files start at argv[4]: with argc 6 there are two. Having no
  // files is allowed and prints nothing.
  if (command == L"picture" && argc >= 4) status = pictures(argv[3], argc - 4, argv + 4);
  if (command == L"archive" && argc >= 4) status = archives(argv[3], argc - 4, argv + 4);
  if (command == L"statuses") status = statuses(argc - 3, argv + 3);
  if (command == L"cancel" && argc == 4) status = cancel(argv[3]);
  if (command == L"extract" && argc >= 4) status = extract(argv[3], argc - 4, argv + 4);
  // Written out before the plug-in is unloaded, so a crash in its unloading cannot lose the lines
  // already printed.
  std::fflush(stdout);
  FreeLibrary(plugin);
  return status;
}
