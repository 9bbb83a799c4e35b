#pragma once

// Telling a picture by its content, and where its pages lie.
//
// A KORU file (layout in koru_format.h) has "KORU" at bytes 2 to 5. A .DAT
// file (layout in dat_format.h) has its 8-byte header, bytes 5 to 7 zero,
// then a table of 2-byte entries ending in FF FF, then the pages. Its header
// keeps only the low bytes of pages, rows and row_bytes, so its shape is
// solved from the size of its pages (dat_shape.h). The table's end is the
// FF FF that header bytes 3 and 4 (n, the table's size when the source
// table was whole) point at, where that gives a shape; else the first FF FF
// that does, since an ordinary entry can be FF FF too, within the first
// kLongestDatTable bytes after the header. Anything else is not a picture,
// nor is a KORU file whose header reads as text (reads_as_text).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/status.h"
#include "dat_shape.h"

namespace torvane {

enum class PictureKind { kKoru, kDat };

// The bytes after a .DAT's header within which its table ends: the most
// that header bytes 3 and 4 can count, and a little over. A real table is
// a few dozen entries; one that runs on is no .DAT, and a stream of zeros
// is known to be none once these bytes have come.
constexpr uint64_t kLongestDatTable = uint64_t{1} << 16;

// True for header bytes every one of which could be text: printable ASCII,
// tab, the line ends, escape, and 0x80 to 0xFD, of which UTF-8, Shift_JIS
// and EUC-JP text is made. That is what a note that starts "# KORU notes"
// gives; a real picture has a zero byte in its header at least, in the
// high byte of a small field or in a field that is not interpreted. Such a
// file still converts, since it has the magic, but it is not drawn.
bool reads_as_text(const uint8_t* bytes, size_t size);

struct PictureLayout {
  PictureKind kind = PictureKind::kKoru;
  int planes = 1;        // 3 or 4 for KORU, 1 for .DAT
  size_t row_bytes = 0;  // bytes in each plane of a row
  int32_t rows = 0;      // rows in each page
  int32_t pages = 0;
  uint64_t file_size = 0;
  SourceHeader koru;                         // KORU: the header, for the page offsets
  uint64_t koru_after_table = 0;             // KORU: where reading stands after the table
  uint64_t dat_pages_start = 0;              // .DAT: where the first page begins
  uint64_t dat_page_bytes = 0;               // .DAT: the bytes the file holds after its table
  DatShapeBytes dat_header;                  // .DAT: the header's low bytes
  ShapeRule dat_rule = ShapeRule::kOnlyFit;  // .DAT: what picked its shape
  std::vector<DatShape> candidates;          // kShapeAmbiguous: the shapes left to choose from;
                                             // kShapeUnmatched: every fit
};

// What reading the layout found: kOk, or why the pages cannot be drawn
// (kNotAPicture, kKoruHeaderCut, kDatTableCut, kNoPages, kNoPixels,
// kDatDoesNotFit, kShapeAmbiguous, kShapeUnmatched, kReadFailed). The
// layout holds what was learnt on the way, for the message.
struct LayoutResult {
  Status status = Status::kOk;
  PictureLayout layout;
  int error = 0;  // kReadFailed: the errno value
};

// The header of the KORU picture that a .DAT may have been made from (the
// one torvane would read to write it), where there is one.
using KoruBeside = std::function<std::optional<SourceHeader>()>;

// Reads the picture's header (and table) through `source`, which holds
// `size` bytes. A .DAT's shape is chosen as dat_shape.h says, with
// `request` and, when needed, `koru_beside`: a .DAT keeps only the low bytes
// of its shape, and the KORU picture beside it, where its low bytes agree,
// tells what the pages really were, both to choose among the shapes that fit
// and to describe pages without pixels.
LayoutResult read_picture_layout(SourceReader& source, uint64_t size, const ShapeRequest& request,
                                 const KoruBeside& koru_beside);

// Where each page of a KORU picture starts being read, page 1 first: at its
// offset where that is not negative, else where the reading of the page
// before it (or, for page 1, of the table) stopped, exactly as the
// converter reads it. A page that starts at or past the end of the file
// lies wholly past it.
std::vector<uint64_t> koru_page_starts(const PictureLayout& layout);

}  // namespace torvane
