/*
 * Builds KORU pictures byte by byte as test input, from ordinary small ones to headers that
 * declare far more than the bytes present. Each builder fills a KoruFields, has it turned into a
 * 48-byte header, and appends whatever table and page bytes its case needs. Nothing checks that
 * the fields agree, so contradictory pictures can be made.
 */
#include "pictures.h"

namespace torvane {

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Overwrites two existing bytes and never grows the vector, so offset + 1 must lie inside it. Only
// the low 16 bits are kept: -3 is stored as FD FF.
void put_le16(Bytes& bytes, size_t offset, int value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

Bytes koru_header(const KoruFields& fields) {
  Bytes header(48, 0);
  header[0] = static_cast<uint8_t>(fields.kind);
  header[2] = 'K';
  header[3] = 'O';
  header[4] = 'R';
  header[5] = 'U';
  put_le16(header, 14, fields.row_bytes);
  put_le16(header, 16, fields.rows);
  put_le16(header, 22, fields.pages);
  put_le16(header, 24, fields.page_stride);
  put_le16(header, 36, fields.table_start);
  put_le16(header, 38, fields.table_end);
  return header;
}

Bytes thirty_five_terabyte_picture() {
  KoruFields fields;
  fields.row_bytes = 32767;
  fields.rows = 32767;
  fields.pages = 32767;
  fields.page_stride = 32767;
  fields.table_start = 48;
  fields.table_end = 52;
  Bytes picture = koru_header(fields);
  picture.insert(picture.end(), {0xFF, 0xFF, 0, 0});
  return picture;
}

Bytes sample_picture(bool four_planes, int row_bytes, int rows, int pages) {
  const int planes = four_planes ? 4 : 3;
  KoruFields fields;
  fields.kind = four_planes ? 0x25 : 0x20;
  fields.row_bytes = row_bytes;
  fields.rows = rows;
  fields.pages = pages;
  fields.table_start = 48;
  fields.table_end = 64;
  // Five bytes past each page's rows, which nothing reads.
  fields.page_stride = 4 + rows * planes * row_bytes + 5;
  Bytes picture = koru_header(fields);
  // Records (5, 9), (300, -3), (0, 511) and a terminator with key -2.
  for (int number : {5, 9, 300, -3, 0, 511, -2, 77}) {
    // Room must exist before put_le16 fills it; eight numbers take 16 bytes, from 48 to the
    // table_end of 64.
    picture.push_back(0);
    picture.push_back(0);
    put_le16(picture, picture.size() - 2, number);
  }
  // With the defaults and three planes the stride is 4 + 63 + 5 = 72, so the picture ends at 64 +
  // 2 * 72 = 208.
  const size_t end = 64 + static_cast<size_t>(pages) * static_cast<size_t>(fields.page_stride);
  // As 37 is odd, the values repeat only after 256 positions.
  for (size_t position = picture.size(); position < end; ++position)
    picture.push_back(static_cast<uint8_t>(position * 37 + 11));
  return picture;
}

Bytes bomb_header() {
  // Rows begin 4 bytes after table_end, so -4 puts them at byte 0.
  return koru_header({.kind = 0x25,
                      .row_bytes = 32767,
                      .rows = 32767,
                      .pages = 1,
                      .table_start = 48,
                      .table_end = -4});
}

Bytes tiny_file_of_a_huge_page() {
  Bytes tiny = koru_header({.row_bytes = 1024, .rows = 8192, .pages = 1, .table_end = 48});
  tiny.insert(tiny.end(), {0xFF, 0xFF, 0, 0});
  tiny.resize(52 + kTinyFileHeldBytes, 0x0F);
  return tiny;
}

}  // namespace torvane
