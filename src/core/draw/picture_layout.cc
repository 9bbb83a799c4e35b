#include "picture_layout.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/dat_format.h"

namespace torvane {

namespace {

bool is_text_byte(uint8_t byte) {
  constexpr uint8_t kTab = 0x09, kCarriageReturn = 0x0D, kEscape = 0x1B, kSpace = 0x20,
                    kTilde = 0x7E, kHighFirst = 0x80, kHighLast = 0xFD;
  return (byte >= kTab && byte <= kCarriageReturn) || byte == kEscape ||
         (byte >= kSpace && byte <= kTilde) || (byte >= kHighFirst && byte <= kHighLast);
}

LayoutResult koru_layout(const SourceHeader& header, SourceReader& source, uint64_t size) {
  LayoutResult result;
  PictureLayout& layout = result.layout;
  layout.kind = PictureKind::kKoru;
  layout.planes = plane_count(header);
  layout.koru = header;
  layout.file_size = size;
  layout.pages = header.pages;
  layout.rows = header.rows;
  layout.row_bytes = header.row_bytes > 0 ? static_cast<size_t>(header.row_bytes) : 0;
  if (header.pages <= 0) {
    result.status = Status::kNoPages;
    return result;
  }
  if (header.rows <= 0 || header.row_bytes <= 0) {
    result.status = Status::kNoPixels;
    return result;
  }
  // The converter reads the table before the pages; where a page's offset
  // is negative, its reading goes on from there.
  if (walk_table(header, source, [](const uint8_t*, bool) { return true; }) ==
      Status::kReadFailed) {
    result.status = Status::kReadFailed;
    result.error = source.error();
    return result;
  }
  // Only a failed read refuses the picture; after any other outcome the position where the walk
  // stopped is taken.
  layout.koru_after_table = source.position();
  return result;
}

// The header of the KORU picture beside a .DAT, where its low bytes agree
// with the .DAT header's.
std::optional<SourceHeader> agreeing_koru(const KoruBeside& koru_beside, const DatShapeBytes& dat) {
  if (!koru_beside) return std::nullopt;
  const std::optional<SourceHeader> header = koru_beside();
  // Only low bytes can be compared: 400 rows in the KORU header agree with a .DAT byte of 144,
  // since 400 - 256 = 144.
  if (!header || low_byte(header->pages) != dat.pages || low_byte(header->rows) != dat.rows ||
      low_byte(header->row_bytes) != dat.row_bytes)
    return std::nullopt;
  return header;
}

// Whether the entry at `offset` is FF FF; nothing when reading failed.
std::optional<bool> is_terminator_at(SourceReader& source, uint64_t offset) {
  source.seek(static_cast<int64_t>(offset));
  uint8_t scratch[kTargetEntrySize];
  const SourceReader::Taken entry = source.take(kTargetEntrySize, scratch);
  // Null bytes mean a failed read, while an entry cut short by the file's end is merely no
  // terminator.
  if (entry.bytes == nullptr) return std::nullopt;
  return entry.delivered == kTargetEntrySize && is_terminator_entry(entry.bytes);
}

LayoutResult dat_layout(SourceReader& source, const uint8_t* header, uint64_t size,
                        const ShapeRequest& request, const KoruBeside& koru_beside) {
  LayoutResult result;
  result.status = Status::kNotAPicture;
  for (size_t reserved = dat_offset::kReserved; reserved < kTargetHeaderSize; ++reserved) {
    if (header[reserved] != 0) return result;
  }
  PictureLayout& layout = result.layout;
  layout.kind = PictureKind::kDat;
  layout.planes = 1;
  layout.file_size = size;
  layout.dat_header = DatShapeBytes{header[dat_offset::kPages], header[dat_offset::kRows],
                                    header[dat_offset::kRowBytes]};
  const DatShapeBytes& low = layout.dat_header;
  layout.pages = low.pages;
  layout.rows = low.rows;
  layout.row_bytes = low.row_bytes;

  // The pages follow the table and have no marks of their own: where the
  // table ends, and so where the pages begin, is known only from the size.
  const uint64_t table_bytes =
      header[dat_offset::kTableBytes] | uint64_t{header[dat_offset::kTableBytes + 1]} << 8;
  auto read_failed = [&] {
    result.status = Status::kReadFailed;
    result.error = source.error();
    return result;
  };
  auto fits_ending_at = [&](uint64_t table_end) {
    layout.dat_pages_start = table_end;
    layout.dat_page_bytes = size - table_end;
    return fitting_shapes(low, layout.dat_page_bytes);
  };
  // Where the table ends if it holds n bytes, as the header says.
  std::optional<uint64_t> end_by_size;
  if (table_bytes >= kTargetEntrySize && dat_offset::kTable + table_bytes <= size) {
    const std::optional<bool> terminator =
        is_terminator_at(source, dat_offset::kTable + table_bytes - kTargetEntrySize);
    if (!terminator) return read_failed();
    if (*terminator) end_by_size = dat_offset::kTable + table_bytes;
  }
  std::vector<DatShape> fits;
  std::optional<uint64_t> parsed_end = end_by_size;
  if (end_by_size) fits = fits_ending_at(*end_by_size);
  if (fits.empty()) {
    source.seek(static_cast<int64_t>(dat_offset::kTable));
    uint8_t scratch[kTargetEntrySize];
    // To the size and no further, whatever the source would deliver past
    // it, and within the longest table.
    const uint64_t table_limit = std::min(size, dat_offset::kTable + kLongestDatTable);
    while (source.position() + kTargetEntrySize <= table_limit) {
      const SourceReader::Taken entry = source.take(kTargetEntrySize, scratch);
      if (entry.bytes == nullptr) return read_failed();
      if (entry.delivered < kTargetEntrySize) break;
      if (!is_terminator_entry(entry.bytes)) continue;
      const uint64_t end = source.position();
      if (!parsed_end) parsed_end = end;
      fits = fits_ending_at(end);
      if (!fits.empty()) break;
    }
  }
  if (fits.empty()) {
    if (!parsed_end) {
      // No terminator at all: a table that the file cuts short, if the
      // header's n reaches past its end; else no .DAT.
      if (table_bytes >= kTargetEntrySize && dat_offset::kTable + table_bytes > size)
        result.status = Status::kDatTableCut;
      return result;
    }
    fits_ending_at(*parsed_end);
    if (layout.dat_page_bytes == 0 && low.pages == 0) {
      result.status = Status::kNoPages;
    } else if (layout.dat_page_bytes == 0 && (low.rows == 0 || low.row_bytes == 0)) {
      result.status = Status::kNoPixels;
      if (const std::optional<SourceHeader> koru = agreeing_koru(koru_beside, low)) {
        layout.rows = koru->rows;
        layout.row_bytes = static_cast<size_t>(std::max<int16_t>(koru->row_bytes, 0));
      }
    } else if (end_by_size) {
      result.status = Status::kDatDoesNotFit;
    }
    return result;
  }

  std::function<std::optional<DatShape>()> beside;
  if (koru_beside) {
    beside = [&]() -> std::optional<DatShape> {
      const std::optional<SourceHeader> koru = agreeing_koru(koru_beside, low);
      if (!koru || koru->pages <= 0 || koru->rows <= 0 || koru->row_bytes <= 0) return std::nullopt;
      return DatShape{koru->pages, koru->rows, koru->row_bytes};
    };
  }
  ShapeChoice choice = choose_shape(fits, request, beside);
  if (!choice.shape) {
    result.status = choice.request_unmatched ? Status::kShapeUnmatched : Status::kShapeAmbiguous;
    layout.candidates = choice.request_unmatched ? fits : std::move(choice.candidates);
    return result;
  }
  layout.dat_rule = choice.rule;
  layout.pages = choice.shape->pages;
  layout.rows = choice.shape->rows;
  layout.row_bytes = static_cast<size_t>(choice.shape->row_bytes);
  result.status = Status::kOk;
  return result;
}

}  // namespace

bool reads_as_text(const uint8_t* bytes, size_t size) {
  return size > 0 && std::all_of(bytes, bytes + size, is_text_byte);
}

LayoutResult read_picture_layout(SourceReader& source, uint64_t size, const ShapeRequest& request,
                                 const KoruBeside& koru_beside) {
  LayoutResult result;
  const KoruHeaderRead header = read_koru_header(source);
  // A whole header only: a cut one is told as cut, whatever its bytes.
  if (header.status == Status::kOk && reads_as_text(header.bytes.data(), kSourceHeaderSize)) {
    result.status = Status::kNotAPicture;
    return result;
  }
  if (header.status == Status::kOk) return koru_layout(header.header, source, size);
  if (header.status != Status::kNotKoru) {
    result.status = header.status;
    result.error = header.error;
    return result;
  }
  if (header.delivered < kTargetHeaderSize) {
    result.status = Status::kNotAPicture;
    return result;
  }
  return dat_layout(source, header.bytes.data(), size, request, koru_beside);
}

// Needs a layout that koru_layout finished: the position after the table is set there last, once
// no refusal is left.
std::vector<uint64_t> koru_page_starts(const PictureLayout& layout) {
  return page_read_starts(layout.koru, layout.koru_after_table, layout.file_size);
}

}  // namespace torvane
