/*
 * Turns the pages of a picture into rows of pixels, one source row at a time. A caller seeks with
 * start_page and then calls next_row once for each row; the reading position lives in the shared
 * SourceReader, so anything else that moves it in between shifts the rows. No row is counted here,
 * so the caller must stop after the page's last one.
 */
#include "picture_rows.h"

#include <algorithm>

namespace torvane {

std::vector<PaletteColour> koru_palette(int planes) {
  std::vector<PaletteColour> palette;
  const int colours = 1 << planes;
  for (int index = 0; index < colours; ++index) {
    // With four planes, index 9 has bit 3 set, so on is 0xFF and off 0x55: red 0x55, green 0x55,
    // blue 0xFF.
    const bool bright = planes == 3 || (index & 8) != 0;
    const uint8_t on = bright ? 0xFF : 0xAA;
    const uint8_t off = planes == 4 && bright ? 0x55 : 0x00;
    auto level = [&](int bit) { return (index >> bit & 1) != 0 ? on : off; };
    palette.push_back(PaletteColour{level(1), level(2), level(0)});
  }
  return palette;
}

PageRows::PageRows(const PictureLayout& layout, SourceReader& source)
    : layout_(layout), source_(source), scratch_(layout.planes * layout.row_bytes) {
  // Stays empty for a .DAT, so page_start must test the kind before it indexes.
  if (layout.kind == PictureKind::kKoru) koru_starts_ = koru_page_starts(layout);
}

ImageSpec PageRows::spec() const {
  ImageSpec spec;
  spec.width = static_cast<uint32_t>(layout_.row_bytes * 8);
  spec.height = static_cast<uint32_t>(layout_.rows);
  if (layout_.kind == PictureKind::kKoru) {
    spec.kind = ImageSpec::Kind::kPalette;
    spec.palette = koru_palette(layout_.planes);
  }
  return spec;
}

uint64_t PageRows::page_start(int32_t page) const {
  if (layout_.kind == PictureKind::kKoru) return koru_starts_[static_cast<size_t>(page - 1)];
  const uint64_t page_bytes = static_cast<uint64_t>(layout_.rows) * layout_.row_bytes;
  return layout_.dat_pages_start + static_cast<uint64_t>(page - 1) * page_bytes;
}

void PageRows::start_page(int32_t page) { source_.seek(static_cast<int64_t>(page_start(page))); }

bool PageRows::lies_past_end(int32_t page) const { return page_start(page) >= layout_.file_size; }

bool PageRows::next_row(uint8_t* out) {
  // Past the end of the file take gives zeros, not null, so only a failed read ends the page
  // early.
  SourceReader::Taken row = source_.take(scratch_.size(), scratch_.data());
  if (row.bytes == nullptr) return false;
  if (layout_.kind == PictureKind::kDat) {
    std::copy(row.bytes, row.bytes + layout_.row_bytes, out);
    return true;
  }
  const size_t row_bytes = layout_.row_bytes;
  for (size_t column = 0; column < row_bytes; ++column) {
    for (int bit = 0; bit < 8; ++bit) {
      uint8_t index = 0;
      for (int plane = 0; plane < layout_.planes; ++plane) {
        const uint8_t byte = row.bytes[plane * row_bytes + column];
        // The planes of a row follow one another, row_bytes apart. With 0x80 in planes 0 and 2 and
        // zero elsewhere, the leftmost pixel gets 1 + 4 = 5.
        index |= static_cast<uint8_t>((byte >> (7 - bit) & 1) << plane);
      }
      out[column * 8 + bit] = index;
    }
  }
  return true;
}

}  // namespace torvane
