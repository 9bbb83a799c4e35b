/*
 * Converts the 48-byte KORU header to and from its fields, and works out from those fields where
 * each page is read and how much of it the source can fill. The header reader fills in fields only
 * once the magic and the full length are confirmed. The size and position functions do no reading:
 * they take the fields, the position after the table and the source's size, and clamp or reject
 * negative fields before any unsigned arithmetic.
 */
#include "koru_format.h"

#include <algorithm>

#include "bytes.h"

namespace torvane {

SourceHeader parse_source_header(const uint8_t* header_bytes) {
  SourceHeader header;
  header.kind = header_bytes[koru_offset::kKind];
  header.row_bytes = read_le16_signed(header_bytes + koru_offset::kRowBytes);
  header.rows = read_le16_signed(header_bytes + koru_offset::kRows);
  header.pages = read_le16_signed(header_bytes + koru_offset::kPages);
  header.page_stride = read_le16_signed(header_bytes + koru_offset::kPageStride);
  header.table_start = read_le16_signed(header_bytes + koru_offset::kTableStart);
  header.table_end = read_le16_signed(header_bytes + koru_offset::kTableEnd);
  return header;
}

std::array<uint8_t, kSourceHeaderSize> make_source_header(const SourceHeader& header) {
  std::array<uint8_t, kSourceHeaderSize> bytes{};
  bytes[koru_offset::kKind] = header.kind;
  for (size_t i = 0; i < sizeof kKoruMagic; ++i)
    bytes[koru_offset::kMagic + i] = static_cast<uint8_t>(kKoruMagic[i]);
  // Negative fields survive the round trip: -2 is stored as FE FF and parsed back as -2.
  write_le16(&bytes[koru_offset::kRowBytes], header.row_bytes);
  write_le16(&bytes[koru_offset::kRows], header.rows);
  write_le16(&bytes[koru_offset::kPages], header.pages);
  write_le16(&bytes[koru_offset::kPageStride], header.page_stride);
  write_le16(&bytes[koru_offset::kTableStart], header.table_start);
  write_le16(&bytes[koru_offset::kTableEnd], header.table_end);
  return bytes;
}

bool has_magic(const uint8_t* header_bytes) {
  for (size_t i = 0; i < sizeof kKoruMagic; ++i) {
    if (header_bytes[koru_offset::kMagic + i] != static_cast<uint8_t>(kKoruMagic[i])) return false;
  }
  return true;
}

bool is_terminator(const uint8_t* record) { return read_le16_signed(record) < 0; }

bool has_four_planes(const SourceHeader& header) { return header.kind == kFourPlaneKind; }

int plane_count(const SourceHeader& header) { return has_four_planes(header) ? 4 : 3; }

uint64_t page_bytes(const SourceHeader& header) {
  // Must come before the casts, since a negative field would turn into a huge unsigned number.
  if (header.pages <= 0 || header.rows <= 0 || header.row_bytes <= 0) return 0;
  return static_cast<uint64_t>(header.pages) * static_cast<uint64_t>(header.rows) *
         static_cast<uint64_t>(header.row_bytes);
}

int32_t page_offset(const SourceHeader& header, int32_t page) {
  // Every operand is at most 32768 in size and page at most 32767, so the
  // result stays within about +-2^30: no 32-bit overflow is possible.
  return (page - 1) * int32_t{header.page_stride} + int32_t{header.table_end} + kPageLeadBytes;
}

std::vector<uint64_t> page_read_starts(const SourceHeader& header, uint64_t after_table,
                                       uint64_t size) {
  std::vector<uint64_t> starts;
  if (header.pages <= 0) return starts;
  starts.reserve(static_cast<size_t>(header.pages));
  // Negative rows or row_bytes count as 0 here, so such pages do not move the position.
  const uint64_t page_length = static_cast<uint64_t>(std::max<int16_t>(header.rows, 0)) *
                               plane_count(header) *
                               static_cast<uint64_t>(std::max<int16_t>(header.row_bytes, 0));
  uint64_t position = after_table;
  for (int32_t page = 1; page <= header.pages; ++page) {
    const int32_t offset = page_offset(header, page);
    if (offset >= 0) position = static_cast<uint64_t>(offset);
    starts.push_back(position);
    // With 60-byte pages and a size of 100, a page at 80 leaves the position at 100. A position
    // already past the end stays there, as nothing is delivered; without the test, min would pull
    // it back to the end.
    if (position < size) position = std::min(position + page_length, size);
  }
  return starts;
}

uint64_t backed_page_bytes(const SourceHeader& header, uint64_t after_table, uint64_t size) {
  // Also guarantees that row_length below is not zero before it divides.
  if (page_bytes(header) == 0) return 0;
  const auto rows = static_cast<uint64_t>(header.rows);
  const auto row_bytes = static_cast<uint64_t>(header.row_bytes);
  const uint64_t row_length = plane_count(header) * row_bytes;
  uint64_t backed = 0;
  for (const uint64_t start : page_read_starts(header, after_table, size)) {
    if (start >= size) continue;
    // The rows the source delivers whole, then of the row it cuts short
    // what lies in its plane 0: past that, and after it, all is zero.
    const uint64_t left = size - start;
    // With three planes, row_bytes 10, at least 3 rows and 75 bytes left, 2 rows are whole and
    // give 20 bytes; the other 15 cover plane 0 of the third row, which adds 10, making 30.
    const uint64_t whole = std::min(rows, left / row_length);
    backed += whole * row_bytes;
    if (whole < rows) backed += std::min(left - whole * row_length, row_bytes);
  }
  return backed;
}

KoruHeaderRead read_koru_header(SourceReader& source) {
  KoruHeaderRead read;
  source.seek(0);
  uint8_t scratch[kSourceHeaderSize];
  const SourceReader::Taken taken = source.take(kSourceHeaderSize, scratch);
  if (taken.bytes == nullptr) {
    read.error = source.error();
    return read;
  }
  // Copied because the taken bytes may lie in the local scratch or in the reader's buffer, neither
  // of which outlasts later use.
  std::copy(taken.bytes, taken.bytes + kSourceHeaderSize, read.bytes.begin());
  // Borrowed bytes that the source could not deliver read as zeros: a failed
  // read, not a file of another format.
  if (source.error() != 0) {
    // The status keeps its initial kReadFailed.
    read.error = source.error();
    return read;
  }
  read.delivered = taken.delivered;
  // The magic is judged before the length, so a short file of another format is kNotKoru and not a
  // cut KORU header: 20 bytes with the magic are kKoruHeaderCut, 5 bytes are kNotKoru.
  if (read.delivered < koru_offset::kMagic + sizeof kKoruMagic || !has_magic(read.bytes.data())) {
    read.status = Status::kNotKoru;
  } else if (read.delivered < kSourceHeaderSize) {
    read.status = Status::kKoruHeaderCut;
  } else {
    read.status = Status::kOk;
    read.header = parse_source_header(read.bytes.data());
  }
  return read;
}

}  // namespace torvane
