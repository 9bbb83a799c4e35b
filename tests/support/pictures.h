#pragma once

// KORU pictures built by hand for the tests.

#include <string>

#include "fakes.h"

namespace torvane {

Bytes bytes_of(const std::string& text);

// The interpreted fields of a KORU header; the rest is zero.
struct KoruFields {
  int kind = 0x00;
  int row_bytes = 0;
  int rows = 0;
  int pages = 0;
  int page_stride = 0;
  int table_start = 48;
  int table_end = 48;
};

// 48 header bytes with "KORU" at bytes 2 to 5 and the fields put at their
// offsets by hand, independently of the code under test.
Bytes koru_header(const KoruFields& fields);

void put_le16(Bytes& bytes, size_t offset, int value);

// A 52-byte picture that declares 32767 pages of 32767 rows of 32767 bytes:
// 35 TB of zeros past its end, more than any file of ext4 can hold.
Bytes thirty_five_terabyte_picture();

// A picture with a table, two pages and plane bytes that differ everywhere.
Bytes sample_picture(bool four_planes, int row_bytes = 3, int rows = 7, int pages = 2);

// A picture bomb: 48 bytes of a four-plane header that declares one page of
// 32767 rows of 32767 bytes a plane, 262136 x 32767 pixels, starting inside
// the file.
Bytes bomb_header();

// 2052 bytes that declare one page of 8192 x 8192 pixels, of which they
// hold 2000: its rows start at byte 52, after a table of one terminator.
Bytes tiny_file_of_a_huge_page();
constexpr uint64_t kTinyFileHeldBytes = 2000;

}  // namespace torvane
