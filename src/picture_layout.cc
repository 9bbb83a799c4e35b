/*
 * Decides whether a source holds a KORU or a .DAT picture and works out its pages, rows and row
 * bytes. read_picture_layout tries the KORU header first; only where the magic is absent does it
 * hand the bytes already read to dat_layout, which walks the table and derives the rows from the
 * file's size. The layout may be filled in even beside a problem, so that the facts can be
 * reported.
 */
#include "picture_layout.h"

#include "dat_format.h"

namespace {

LayoutResult koru_layout(const SourceHeader& header) {
  LayoutResult result;
  PictureLayout& layout = result.layout;
  layout.kind = PictureKind::kKoru;
  layout.planes = plane_count(header);
  layout.koru = header;
  layout.pages = header.pages;
  layout.rows = header.rows;
  layout.row_bytes = header.row_bytes > 0 ? static_cast<size_t>(header.row_bytes) : 0;
  if (header.pages <= 0) {
    result.problem = LayoutProblem::kNoPages;
  } else if (header.rows <= 0 || header.row_bytes <= 0) {
    result.problem = LayoutProblem::kNoPixels;
  }
  return result;
}

LayoutResult dat_layout(SourceReader& source, const uint8_t* header, uint64_t size) {
  LayoutResult result;
  // This stays the answer for the early returns, save a failed read, until the table's end is
  // found.
  result.problem = LayoutProblem::kNotAPicture;
  for (size_t reserved = 5; reserved < kTargetHeaderSize; ++reserved) {
    if (header[reserved] != 0) return result;
  }
  // The table: entries up to and with the first FF FF.
  source.seek(static_cast<int64_t>(kTargetHeaderSize));
  uint8_t scratch[kTargetEntrySize];
  for (;;) {
    SourceReader::Taken entry = source.take(kTargetEntrySize, scratch);
    if (entry.bytes == nullptr) {
      result.problem = LayoutProblem::kReadFailed;
      result.error = source.error();
      return result;
    }
    if (entry.delivered < kTargetEntrySize) return result;  // no terminator: not a .DAT
    if (entry.bytes[0] == kTerminatorByte && entry.bytes[1] == kTerminatorByte) break;
  }
  PictureLayout& layout = result.layout;
  layout.kind = PictureKind::kDat;
  layout.planes = 1;
  layout.row_bytes = header[0];
  layout.pages = header[2];
  layout.dat_pages_start = source.position();
  // size must be the source's true length: were it less than dat_pages_start, this would wrap to a
  // huge count.
  layout.dat_page_bytes = size - layout.dat_pages_start;
  const uint64_t page_row_bytes = uint64_t{header[0]} * header[2];
  // Either zero would make the division below divide by zero, so rows is left as the header's
  // byte.
  if (layout.pages == 0 || layout.row_bytes == 0) {
    result.problem =
        layout.dat_page_bytes == 0 ? LayoutProblem::kNoPages : LayoutProblem::kDatDoesNotFit;
    layout.rows = header[1];
    return result;
  }
  // With row_bytes 80, pages 2 and 48000 page bytes, rows is 48000 / 160 = 300, which agrees with
  // a header byte of 44, since 300 % 256 = 44.
  layout.rows = static_cast<int64_t>(layout.dat_page_bytes / page_row_bytes);
  if (layout.dat_page_bytes % page_row_bytes != 0 || layout.rows % 256 != header[1]) {
    result.problem = LayoutProblem::kDatDoesNotFit;
    layout.rows = header[1];
  } else if (layout.rows == 0) {
    // Reached when nothing follows the table and the header's rows byte is 0.
    result.problem = LayoutProblem::kNoPixels;
  } else {
    result.problem = LayoutProblem::kNone;
  }
  return result;
}

}  // namespace

LayoutResult read_picture_layout(SourceReader& source, uint64_t size) {
  LayoutResult result;
  const KoruHeaderRead header = read_koru_header(source);
  switch (header.status) {
    case KoruHeaderRead::Status::kOk:
      return koru_layout(header.header);
    case KoruHeaderRead::Status::kReadFailed:
      result.problem = LayoutProblem::kReadFailed;
      result.error = header.error;
      return result;
    case KoruHeaderRead::Status::kCutShort:
      result.problem = LayoutProblem::kKoruHeaderCut;
      return result;
    case KoruHeaderRead::Status::kNoMagic:
      break;
  }
  // With under 8 bytes, dat_layout would judge header bytes that were never delivered.
  if (header.delivered < kTargetHeaderSize) {
    result.problem = LayoutProblem::kNotAPicture;
    return result;
  }
  return dat_layout(source, header.bytes.data(), size);
}
