/*
 * Converts a KORU picture to its .DAT bytes: eight head bytes, the table as byte pairs, then one
 * merged byte for each byte column of each row of each page. Reads that may pass the end of the
 * source give 0, so a source cut short still gives a full result.
 */
#include "reference_converter.h"

#include <cstdint>

namespace torvane {

std::optional<Bytes> reference_dat(const Bytes& source) {
  const int64_t size = static_cast<int64_t>(source.size());
  if (size < 48 || source[2] != 'K' || source[3] != 'O' || source[4] != 'R' || source[5] != 'U')
    return std::nullopt;
  auto at = [&](int64_t position) -> int { return position < size ? source[position] : 0; };
  auto s16 = [&](int64_t position) -> int {
    return static_cast<int16_t>(at(position) | at(position + 1) << 8);
  };
  const bool four = source[0] == 0x25;
  const int row_bytes = s16(14), rows = s16(16), pages = s16(22), stride = s16(24);
  const int table_start = s16(36), table_end = s16(38);

  Bytes dat;
  // The table's length in 16-bit words, 8 for a table from 48 to 64, stored as low byte and n /
  // 256.
  const int n = static_cast<int16_t>(table_end - table_start) / 2;
  for (int field : {row_bytes, rows, pages, n, n / 256, 0, 0, 0})
    dat.push_back(static_cast<uint8_t>(field & 0xFF));

  int64_t position = table_start >= 0 ? table_start : 48;
  for (;;) {
    const bool whole = position + 4 <= size;
    const bool last = !whole || s16(position) < 0;
    if (last) {
      dat.push_back(0xFF);
      dat.push_back(0xFF);
    } else {
      const int value = s16(position + 2);
      dat.push_back(source[position]);
      // Halves the value, rounding away from zero: 9 gives 5, -3 gives -2 (FE), and 511 gives 256,
      // kept as 00.
      dat.push_back(static_cast<uint8_t>((value / 2 + value % 2) & 0xFF));
    }
    if (position < size) position = std::min<int64_t>(position + 4, size);
    if (last) break;
  }

  const int checker[2] = {0xAA, 0x55};
  const int diagonal[3] = {0x49, 0x24, 0x92};
  const int planes = four ? 4 : 3;
  const int width = std::max(row_bytes, 0);
  for (int page = 1; page <= pages; ++page) {
    const int64_t offset = int64_t{page - 1} * stride + table_end + 4;
    // A negative offset leaves the position where the last read ended.
    if (offset >= 0) position = offset;
    for (int row = 1; row <= rows && width > 0; ++row) {
      for (int i = 0; i < width; ++i) {
        int plane[4];
        for (int k = 0; k < planes; ++k) plane[k] = at(position + k * width + i);
        int out;
        // Rows count from 1, so in row 1 the four masks are 24, 92, 55 and AA.
        if (four) {
          out = (plane[0] & diagonal[row % 3]) | (plane[1] & diagonal[(row + 1) % 3]) |
                (plane[2] & checker[row % 2]) | (plane[3] & checker[(row + 1) % 2]);
        } else {
          out = (plane[0] & checker[row % 2]) | plane[1] | (plane[2] & diagonal[row % 3]);
        }
        dat.push_back(static_cast<uint8_t>(out));
      }
      // The position moves by what the source delivered.
      if (position < size) position = std::min<int64_t>(position + planes * width, size);
    }
  }
  return dat;
}

}  // namespace torvane
