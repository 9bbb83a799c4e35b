#pragma once

// Telling a picture by its content, and where its pages lie.
//
// A KORU file (layout in koru_format.h) has "KORU" at bytes 2 to 5. A .DAT
// file (layout in dat_format.h) has its 8-byte header, bytes 5 to 7 zero, then a
// table of 2-byte entries ending at the first FF FF, then the pages. The
// header keeps only the low bytes of row_bytes, rows and pages, so the rows
// of a page are what the pages' bytes make of row_bytes and pages: a
// one-byte rows of 44 may stand for 44, 300 or 556 rows. Anything else is
// not a picture.

#include <cstddef>
#include <cstdint>

#include "koru_format.h"
#include "source_reader.h"

enum class PictureKind { kKoru, kDat };

enum class LayoutProblem {
  kNone,
  kNotAPicture,    // neither magic nor a .DAT header and table
  kKoruHeaderCut,  // the magic, but fewer than 48 bytes
  kNoPages,        // pages of 0 or less
  kNoPixels,       // rows or row_bytes of 0 or less: pages without pixels
  kDatDoesNotFit,  // the .DAT's page bytes are no whole number of its rows
  kReadFailed,
};

struct PictureLayout {
  PictureKind kind = PictureKind::kKoru;
  int planes = 1;        // 3 or 4 for KORU, 1 for .DAT
  size_t row_bytes = 0;  // bytes a plane of a row
  int64_t rows = 0;      // rows a page
  int32_t pages = 0;
  SourceHeader koru;             // KORU: the header, for the page offsets
  uint64_t dat_pages_start = 0;  // .DAT: where the first page begins
  uint64_t dat_page_bytes = 0;   // .DAT: the bytes the file holds after its table
};

struct LayoutResult {
  LayoutProblem problem = LayoutProblem::kNone;
  PictureLayout layout;
  int error = 0;  // kReadFailed: the errno value
};

// Reads the picture's header (and a .DAT's table) through `source`, which
// holds `size` bytes.
LayoutResult read_picture_layout(SourceReader& source, uint64_t size);
