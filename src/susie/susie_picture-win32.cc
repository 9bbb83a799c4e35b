/*
 * Recognises KORU and .DAT pictures for a viewer, opens them through the torvane C library and
 * turns a page into a DIB or BMP. A probe of the first bytes goes through cheap mark tests, and a
 * .DAT candidate is then opened as a trial. An OpenedPicture owns both the library's picture and
 * the file handle, which the library reads through a callback. Drawing has a fixed order:
 * lay_out_page starts the page and sets the sizes, the output memory is allocated from them, and
 * draw_rows then pulls the rows and fills the bits from the bottom up. Failures travel as
 * SusieResult codes, with library statuses mapped by result_of.
 */
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "susie_picture.h"

namespace torvane::susie {

namespace {

uint16_t read_16le(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// The KORU header's marks, as the MIME type's magic reads them: "KORU" at
// byte 2, and row_bytes, rows and pages, little-endian 16-bit numbers, none
// negative and one at least below 2048.
constexpr size_t kKoruMagicOffset = 2;
constexpr char kKoruMagic[] = "KORU";
// The last count ends at byte 22 + 2 = 24, which is the least size has_koru_marks accepts before
// it reads any of them.
constexpr size_t kKoruCountOffsets[] = {14, 16, 22};  // row_bytes, rows, pages
constexpr uint16_t kNegative = 0x8000;                // 10000000 00000000
// No bit of this mask is set exactly when the count is below 2048: 2047 is 0x07FF and passes, 2048
// is 0x0800 and does not.
constexpr uint16_t kAtLeast2048 = 0xF800;             // 11111000 00000000
constexpr size_t kKoruHeaderSize = 48;

// The size test comes first so that neither the compare nor the count reads run past a short head.
// The compare takes 4 bytes, leaving out the literal's closing zero. One negative count refuses
// the head at once, while the small count may be any of the three, so the answer to that waits for
// the loop's end.
bool has_koru_marks(const uint8_t* head, size_t size) {
  if (size < 24 || std::memcmp(head + kKoruMagicOffset, kKoruMagic, 4) != 0) return false;
  bool one_small = false;
  for (const size_t offset : kKoruCountOffsets) {
    const uint16_t count = read_16le(head + offset);
    if (count & kNegative) return false;
    one_small = one_small || (count & kAtLeast2048) == 0;
  }
  return one_small;
}

// A .DAT's header: bytes 5 to 7 are zero.
constexpr size_t kDatReservedOffset = 5;
constexpr size_t kDatReservedSize = 3;
constexpr size_t kDatHeaderSize = 8;

bool has_dat_header(const uint8_t* head, size_t size) {
  if (size < kDatHeaderSize) return false;
  for (size_t i = 0; i < kDatReservedSize; ++i)
    if (head[kDatReservedOffset + i] != 0) return false;
  return true;
}

// Setting bit 0x20 folds ASCII capitals to small letters, so 'D' (0x44) becomes 'd' (0x64), and
// .dat, .DAT and .Dat all match. The four characters alone are enough of a name.
bool ends_with_dat(const std::wstring& name) {
  if (name.size() < 4) return false;
  const wchar_t* tail = name.c_str() + name.size() - 4;
  return tail[0] == L'.' && (tail[1] | 0x20) == L'd' && (tail[2] | 0x20) == L'a' &&
         (tail[3] | 0x20) == L't';
}

// ReadFile counts in a 32-bit DWORD while the library asks in size_t, so larger requests are split
// into pieces of at most 1 GiB.
constexpr DWORD kLargestRead = 1u << 30;

// The library's read callback: returns 0 or an errno value, with the bytes delivered in `got`.
// Reaching the file's end is no error; it returns 0 with `got` below the count asked for. Short
// reads are continued until the count is met.
int read_file_at(void* user, uint64_t offset, void* into, size_t count, size_t* got) {
  const FileReader& reader = *static_cast<FileReader*>(user);
  *got = 0;
  while (count > 0) {
    OVERLAPPED where{};
    // The position travels with each read, split into two 32-bit halves, so the handle's own file
    // pointer does not matter: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    const uint64_t at = reader.base + offset + *got;
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD asked = count < kLargestRead ? static_cast<DWORD>(count) : kLargestRead;
    DWORD read = 0;
    if (!ReadFile(reader.file, static_cast<uint8_t*>(into) + *got, asked, &read, &where)) {
      // With an explicit position, a read that starts at the file's end fails with this code
      // instead of succeeding with 0 bytes. Both forms count as the end.
      if (GetLastError() == ERROR_HANDLE_EOF) return 0;
      return EIO;
    }
    if (read == 0) return 0;
    *got += read;
    count -= read;
  }
  return 0;
}

// Sharing everything lets other programs go on writing, renaming or deleting the file while a
// picture is open. Failure is INVALID_HANDLE_VALUE, not null, and callers must compare with that.
HANDLE open_for_reading(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool is_supported(const std::wstring& name, const uint8_t* head, size_t size) {
  if (has_koru_marks(head, size)) return true;
  // The name and the reserved zeros are tested before the file is opened, so files that fail them
  // cost no disk access.
  if (!ends_with_dat(name) || !has_dat_header(head, size)) return false;
  // The header's marks are weak: where the name leads to the file, the
  // library reads it, its size included, and only a .DAT that it can draw
  // is taken, so that other plug-ins may try the many other .DAT files.
  OpenedPicture picture;
  const int opened = picture.open_file(name, 0);
  // A name that leads to no readable file leaves nothing more to test, so the name and header
  // marks decide alone.
  if (opened == kFileReadError) return true;
  return opened == kAllRight && picture.info().kind == TORVANE_DAT;
}

// The array reference keeps the buffer's length in its type, so `sizeof head` is the full 2048
// bytes and not a pointer's size. Clearing it first gives zeros after the end of a short file.
bool read_probe(void* where, uint8_t (&head)[kProbeSize], size_t& size) {
  std::memset(head, 0, sizeof head);
  size = 0;
  if (!where) return false;
  // A pointer never lies in the lowest 64 KiB; an old caller's file
  // handle does.
  if ((reinterpret_cast<ULONG_PTR>(where) & ~static_cast<ULONG_PTR>(0xFFFF)) != 0) {
    // In the pointer form the caller must provide all 2048 bytes, and `size` says 2048 even when
    // the file itself is shorter.
    std::memcpy(head, where, sizeof head);
    size = sizeof head;
    return true;
  }
  const HANDLE file = where;
  LARGE_INTEGER start{}, zero{};
  // A move by zero from the current position only asks where the file pointer stands, so that it
  // can be put back after the read.
  if (!SetFilePointerEx(file, zero, &start, FILE_CURRENT)) return false;
  DWORD read = 0;
  const BOOL done = ReadFile(file, head, sizeof head, &read, nullptr);
  // The handle belongs to the caller, who finds its position unchanged whether or not the read
  // succeeded.
  SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
  size = read;
  return done;
}

int supported(const std::wstring& name, void* where) {
  // The strings and lists built on the way can throw, for example when memory runs out; the viewer
  // then gets a plain 0.
  try {
    uint8_t head[kProbeSize];
    size_t size = 0;
    if (!read_probe(where, head, size)) return 0;
    return is_supported(name, head, size) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The picture goes first, because it reads through reader_, which holds file_.
OpenedPicture::~OpenedPicture() {
  torvane_close(picture_);
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

// Use each object for one opening: a second call would overwrite file_ and picture_ without
// closing them. On failure the handle stays in file_ for the destructor to close.
int OpenedPicture::open_file(const std::wstring& path, uint64_t offset) {
  path_ = path;
  file_ = open_for_reading(path);
  if (file_ == INVALID_HANDLE_VALUE) return kFileReadError;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file_, &size)) return kFileReadError;
  const uint64_t file_size = static_cast<uint64_t>(size.QuadPart);
  // Keeps the subtraction below from wrapping. An offset equal to the size passes and gives the
  // library a picture of 0 bytes.
  if (offset > file_size) return kNotSupported;
  // Must be filled before the library opens the picture, which may read at once. With offset 128
  // in a file of 1000 bytes, the library sees 872 bytes, and its byte 0 is the file's byte 128.
  reader_ = FileReader{file_, offset};
  const torvane_status status =
      torvane_open_reader(file_size - offset, read_file_at, &reader_, &picture_);
  // Comes before finish_opening, so that info_ is taken with the shape already settled.
  if (picture_ && torvane_wants_koru_beside(picture_)) settle_by_koru_beside();
  return finish_opening(status);
}

int OpenedPicture::open_memory(const void* bytes, size_t size) {
  if (!bytes) return kNotSupported;
  return finish_opening(torvane_open_memory(bytes, size, &picture_));
}

// A null picture_ gives kNoMemory; otherwise the status of torvane_get_info, which also fills
// info_, decides the result.
int OpenedPicture::finish_opening(torvane_status status) {
  if (!picture_) return kNoMemory;
  status = torvane_get_info(picture_, &info_);
  return result_of(status);
}

// The KORU picture that the .DAT was made from, found by the converter's
// names rule in any case of its name, settles the shape where the .DAT's
// size leaves a choice.
void OpenedPicture::settle_by_koru_beside() {
  // Every early return below leaves the picture as it was opened: this search can only add a
  // shape, and its failure is not reported.
  const std::string dat = utf8_from_wide(path_);
  std::string koru(dat.size() + 8, '\0');
  if (torvane_names(dat.c_str(), koru.data(), koru.size(), nullptr, 0) != TORVANE_OK) return;
  // Cuts the buffer at the terminator, so that no trailing zeros end up in `wanted`.
  koru.resize(std::strlen(koru.c_str()));
  const size_t cut = koru.find_last_of("\\/");
  // The folder keeps its separator, so "*" or an entry's name can be appended directly. Without a
  // separator it is empty, and the search runs in the current directory.
  const std::string folder = cut == std::string::npos ? "" : koru.substr(0, cut + 1);
  const std::string wanted = cut == std::string::npos ? koru : koru.substr(cut + 1);
  std::vector<std::string> entries;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(wide_from_utf8(folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      entries.push_back(utf8_from_wide(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // These pointers lead into the strings of `entries`, which must not change until the pick is
  // made. Both lists share one order, so the picked index serves for either.
  std::vector<const char*> names;
  for (const std::string& entry : entries) names.push_back(entry.c_str());
  const int picked = torvane_pick_name(wanted.c_str(), names.data(), names.size());
  if (picked < 0) return;
  const HANDLE koru_file = open_for_reading(wide_from_utf8(folder + entries[picked]));
  if (koru_file == INVALID_HANDLE_VALUE) return;
  // A file shorter than 48 bytes still reads successfully; the library is told the number of bytes
  // actually read.
  uint8_t header[kKoruHeaderSize];
  DWORD read = 0;
  const BOOL done = ReadFile(koru_file, header, sizeof header, &read, nullptr);
  CloseHandle(koru_file);
  // A file that is no KORU picture leaves the shape as it was.
  if (done) torvane_set_koru_beside(picture_, header, read);
}

uint64_t OpenedPicture::modified() const {
  FILETIME written{};
  if (file_ == INVALID_HANDLE_VALUE || !GetFileTime(file_, nullptr, nullptr, &written)) return 0;
  // FILETIME counts 100 ns from 1601; 11644473600 seconds lie before 1970.
  const uint64_t ticks =
      (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  constexpr uint64_t kTicksASecond = 10000000;
  constexpr uint64_t kSecondsBefore1970 = 11644473600;
  // Fractions of a second are dropped. 116444736010000000 ticks are 11644473601 seconds, which
  // gives 1; times before 1970 give 0 instead of wrapping.
  const uint64_t seconds = ticks / kTicksASecond;
  return seconds > kSecondsBefore1970 ? seconds - kSecondsBefore1970 : 0;
}

// Success must stay 0, since the drawing functions treat any nonzero result as a reason to return.
// A status not listed here becomes kOtherError.
int result_of(torvane_status status) {
  switch (status) {
    case TORVANE_OK:
      return kAllRight;
    case TORVANE_ERR_CANCELLED:
      return kAborted;
    case TORVANE_ERR_NOT_A_PICTURE:
    case TORVANE_ERR_NOT_KORU:
      return kNotSupported;
    case TORVANE_ERR_KORU_HEADER_CUT:
    case TORVANE_ERR_DAT_TABLE_CUT:
    case TORVANE_ERR_NO_PAGES:
    case TORVANE_ERR_NO_PIXELS:
    case TORVANE_ERR_DAT_DOES_NOT_FIT:
    case TORVANE_ERR_SHAPE_AMBIGUOUS:
    case TORVANE_ERR_SHAPE_UNMATCHED:
    case TORVANE_ERR_NO_SUCH_PAGE:
    case TORVANE_ERR_PAGE_PAST_END:
    case TORVANE_ERR_MORE_BYTES:
      return kDataBroken;
    case TORVANE_ERR_NO_MEMORY:
    case TORVANE_ERR_OVER_PIXEL_LIMIT:
      return kNoMemory;
    case TORVANE_ERR_READ:
      return kFileReadError;
    default:
      return kOtherError;
  }
}

namespace {

// RGBQUAD stores blue first, then green, red and a reserved zero.
RGBQUAD quad(uint8_t red, uint8_t green, uint8_t blue) { return RGBQUAD{blue, green, red, 0}; }

// One row of the library's form turned into the DIB's.
void convert_row(const torvane_image& image, const DibLayout& layout, const uint8_t* row,
                 uint8_t* into) {
  // Clears the padding up to the stride, and gives the 4-bit case below the zeros it needs for
  // merging pixels with |=.
  std::memset(into, 0, layout.stride);
  switch (image.pixels) {
    case TORVANE_PIXELS_INK:  // 1 bit a pixel, set is black: index 1
    case TORVANE_PIXELS_GREY:
      std::memcpy(into, row, image.row_size);
      break;
    case TORVANE_PIXELS_INDEXED:
      if (layout.header.biBitCount == 8) {
        std::memcpy(into, row, image.width);
      } else {
        // Two pixels share a byte, the left one in the high half: indices 3 and 10 give 0x3A.
        for (uint32_t x = 0; x < image.width; ++x)
          into[x / 2] |= static_cast<uint8_t>((row[x] & 0x0F) << (x % 2 ? 0 : 4));
      }
      break;
    case TORVANE_PIXELS_RGB:
      // The library's red, green, blue become the DIB's blue, green, red.
      for (uint32_t x = 0; x < image.width; ++x) {
        into[3 * x] = row[3 * x + 2];
        into[3 * x + 1] = row[3 * x + 1];
        into[3 * x + 2] = row[3 * x];
      }
      break;
  }
}

// Freed on every way out but the one that hands it over.
class LocalMemory {
 public:
  // LMEM_FIXED makes the handle the memory's address itself, which is why bytes() can simply cast
  // it.
  explicit LocalMemory(size_t size) : handle_(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size)) {}
  ~LocalMemory() {
    if (handle_) LocalFree(handle_);
  }
  uint8_t* bytes() const { return static_cast<uint8_t*>(handle_); }
  explicit operator bool() const { return handle_ != nullptr; }
  // Leaves null behind, so the destructor no longer frees what the caller now owns.
  HLOCAL release() { return std::exchange(handle_, nullptr); }

 private:
  HLOCAL handle_;
};

// Told at the start, now and then, and at the end; a call that returns
// other than 0 stops the drawing.
class ProgressTeller {
 public:
  ProgressTeller(const Progress& progress, int total)
      : progress_(progress), total_(total), step_(total / 64 > 0 ? total / 64 : 1) {}
  // Between the first and last call, the callback is spared until a 64th of the rows, at least
  // one, has passed since it was last called. For 1000 rows the step is 15; if a run of equal rows
  // carries the count to 40, the next call is due at 55. Without a callback nothing stops the
  // drawing.
  bool stopped(int done) {
    if (!progress_.callback) return false;
    if (done != 0 && done != total_ && done < next_) return false;
    next_ = done + step_;
    return progress_.callback(done, total_, progress_.user) != 0;
  }

 private:
  Progress progress_;
  int total_, step_;
  int next_ = 0;
};

// Draws the rows of the page started into `bits`, bottom-up.
int draw_rows(torvane_picture* picture, const torvane_image& image, const DibLayout& layout,
              const Progress& progress, uint8_t* bits) {
  std::vector<uint8_t> row;
  try {
    // The exception is turned into a result code here, so drawing reports a lack of memory in the
    // same way as the other failures.
    row.resize(image.row_size);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  const uint32_t height = image.height;
  ProgressTeller teller(progress, static_cast<int>(height));
  if (teller.stopped(0)) return kAborted;
  uint32_t done = 0;
  while (done < height) {
    uint32_t same = 0;
    // Fetches one row and, in `same`, how many successive rows are equal to it, at most those
    // still left. The row is converted once and then copied.
    const torvane_status status = torvane_read_rows(picture, row.data(), height - done, &same);
    if (status != TORVANE_OK) return result_of(status);
    // Row 0 of the page is the last in memory. With height 10, done 2 and same 3, the converted
    // row goes to slot 7 and its copies to slots 6 and 5.
    uint8_t* first = bits + (height - 1 - done) * layout.stride;
    convert_row(image, layout, row.data(), first);
    for (uint32_t i = 1; i < same; ++i)
      std::memcpy(bits + (height - 1 - done - i) * layout.stride, first, layout.stride);
    done += same;
    if (teller.stopped(static_cast<int>(done))) return kAborted;
  }
  return kAllRight;
}

}  // namespace

int lay_out_page(torvane_picture* picture, int page, int longest_side, torvane_image& image,
                 DibLayout& layout) {
  // Besides computing sizes, this starts the page in the library, so draw_rows must follow for the
  // same page before another is started.
  torvane_draw_options options{};
  options.longest_side = longest_side;
  options.pixels = TORVANE_PIXELS_EXACT;
  const torvane_status status = torvane_start_page(picture, page, &options, &image);
  if (status != TORVANE_OK) return result_of(status);
  // A DIB's width and height are signed 32-bit numbers, and its rows must
  // be counted in a size_t.
  if (image.width > 0x7FFFFFFF / 24 || image.height > 0x7FFFFFFF) return kNoMemory;
  BITMAPINFOHEADER& header = layout.header;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = static_cast<LONG>(image.width);
  header.biHeight = static_cast<LONG>(image.height);  // positive: bottom-up
  header.biPlanes = 1;
  header.biCompression = BI_RGB;
  switch (image.pixels) {
    case TORVANE_PIXELS_INK:
      header.biBitCount = 1;
      // White at 0 and black at 1 match the library's ink bits, so convert_row can copy those rows
      // unchanged.
      layout.palette[0] = quad(255, 255, 255);
      layout.palette[1] = quad(0, 0, 0);
      layout.palette_entries = 2;
      break;
    case TORVANE_PIXELS_INDEXED:
      // 4 bits a pixel holds the 8 or 16 colours; more would take 8.
      header.biBitCount = image.colours <= 16 ? 4 : 8;
      for (int i = 0; i < image.colours; ++i)
        layout.palette[i] = quad(image.palette[i][0], image.palette[i][1], image.palette[i][2]);
      layout.palette_entries = static_cast<size_t>(image.colours);
      break;
    case TORVANE_PIXELS_GREY:
      header.biBitCount = 8;
      for (int i = 0; i < 256; ++i) {
        const uint8_t level = static_cast<uint8_t>(i);
        layout.palette[i] = quad(level, level, level);
      }
      layout.palette_entries = 256;
      break;
    case TORVANE_PIXELS_RGB:
      header.biBitCount = 24;
      break;
    default:
      return kOtherError;
  }
  // Needed where the palette is shorter than the bit depth allows: 8 colours at 4 bits have 8
  // entries, not 16, and the bits follow directly after them. For 24-bit pages it is 0.
  header.biClrUsed = static_cast<DWORD>(layout.palette_entries);
  // Rounds each row up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 =
  // 8 words, so 32 bytes with 2 of padding. The width limit above keeps the product within 32
  // bits.
  layout.stride = ((static_cast<size_t>(image.width) * header.biBitCount + 31) / 32) * 4;
  header.biSizeImage = static_cast<DWORD>(layout.bits_size());
  // Dividing back shows whether stride times height wrapped in a 32-bit size_t. The second test
  // keeps the whole file within the BMP header's 32-bit size field, and so also covers the cast to
  // biSizeImage above.
  if (layout.bits_size() / layout.stride != image.height || layout.bmp_size() > 0xFFFFFFFFu)
    return kNoMemory;
  return kAllRight;
}

int draw_dib(torvane_picture* picture, int page, int longest_side, const Progress& progress,
             HLOCAL* info, HLOCAL* bits) {
  // Both outputs are set to null before any work and receive their handles together after the last
  // row is drawn, so a failed or cancelled call leaves the caller nothing to free.
  if (!info || !bits) return kOtherError;
  *info = nullptr;
  *bits = nullptr;
  torvane_image image{};
  DibLayout layout;
  if (const int laid_out = lay_out_page(picture, page, longest_side, image, layout))
    return laid_out;
  LocalMemory info_memory(layout.info_size());
  LocalMemory bits_memory(layout.bits_size());
  if (!info_memory || !bits_memory) return kNoMemory;
  // The palette follows the header without a gap, as a BITMAPINFO has it.
  std::memcpy(info_memory.bytes(), &layout.header, sizeof layout.header);
  std::memcpy(info_memory.bytes() + sizeof layout.header, layout.palette,
              layout.palette_entries * sizeof(RGBQUAD));
  if (const int drawn = draw_rows(picture, image, layout, progress, bits_memory.bytes()))
    return drawn;
  *info = info_memory.release();
  *bits = bits_memory.release();
  return kAllRight;
}

int draw_bmp(torvane_picture* picture, int page, const Progress& progress, HLOCAL* bmp) {
  if (!bmp) return kOtherError;
  *bmp = nullptr;
  torvane_image image{};
  DibLayout layout;
  if (const int laid_out = lay_out_page(picture, page, 0, image, layout)) return laid_out;
  // A single block holds file header, info header, palette and bits in that order. For an ink page
  // the bits start at 14 + 40 + 8 = 62, the value stored in bfOffBits.
  LocalMemory memory(layout.bmp_size());
  if (!memory) return kNoMemory;
  // The file header: "BM", the file's size, two reserved words, and where
  // the bits start, little-endian.
  BITMAPFILEHEADER file_header{};
  file_header.bfType = 0x4D42;  // "BM"
  file_header.bfSize = static_cast<DWORD>(layout.bmp_size());
  file_header.bfOffBits = static_cast<DWORD>(sizeof file_header + layout.info_size());
  uint8_t* at = memory.bytes();
  std::memcpy(at, &file_header, sizeof file_header);
  at += sizeof file_header;
  std::memcpy(at, &layout.header, sizeof layout.header);
  at += sizeof layout.header;
  std::memcpy(at, layout.palette, layout.palette_entries * sizeof(RGBQUAD));
  at += layout.palette_entries * sizeof(RGBQUAD);
  // `at` has now advanced past the headers and palette to the place that bfOffBits names.
  if (const int drawn = draw_rows(picture, image, layout, progress, at)) return drawn;
  *bmp = memory.release();
  return kAllRight;
}

// Converts in two passes, the first only measuring. The length -1 makes the measure include the
// terminator, which is cut off afterwards: "abc" measures 4 and is resized to 3. Null text or a
// failed measure gives an empty string.
std::wstring wide_from_ansi(const char* text) {
  if (!text) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  wide.resize(static_cast<size_t>(size - 1));
  return wide;
}

// Measures and trims as wide_from_ansi does. The text is read up to its first zero character, so
// anything after an embedded zero is lost.
std::string utf8_from_wide(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), size, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(size - 1));
  return narrow;
}

// Brings names handled by the library in UTF-8 back to UTF-16 for the wide Windows calls; an empty
// result stands for both empty and unconvertible text.
std::wstring wide_from_utf8(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
  wide.resize(static_cast<size_t>(size - 1));
  return wide;
}

}  // namespace torvane::susie
