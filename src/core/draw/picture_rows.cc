/*
 * Turns a picture's pages into rows of pixels, one row at a time: .DAT rows are copied, and the
 * planes of a KORU row are merged into one index byte a pixel. start_page() seeks to a page and
 * resets the row count; next_rows() then relies on both that count and the reader's position. Rows
 * must therefore be taken in order, and moving the same reader between calls changes what the next
 * row holds.
 */
#include "picture_rows.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace torvane {

namespace {

// The eight pixels of a plane byte as one word, one byte a pixel in memory
// order, leftmost first: 1 where its bit is set. A KORU column of pixels
// is the words of its plane bytes, the word of plane k shifted left by k:
// the bits never carry into the next pixel, whatever the host's byte order.
const std::array<uint64_t, 256>& spread_table() {
  static const std::array<uint64_t, 256> table = [] {
    std::array<uint64_t, 256> words{};
    for (int byte = 0; byte < 256; ++byte) {
      uint8_t pixels[8];
      // Shifting binds tighter than `&`, so 0x81 gives 1, 0, 0, 0, 0, 0, 0, 1.
      for (int pixel = 0; pixel < 8; ++pixel)
        pixels[pixel] = static_cast<uint8_t>(byte >> (7 - pixel) & 1);
      std::memcpy(&words[byte], pixels, sizeof pixels);
    }
    return words;
  }();
  return table;
}

template <int kPlanes>
void decode_koru_row(const uint8_t* planes, size_t row_bytes, uint8_t* out) {
  const std::array<uint64_t, 256>& spread = spread_table();
  for (size_t column = 0; column < row_bytes; ++column) {
    uint64_t pixels = 0;
    // A row holds its planes one after another, each row_bytes long. Plane bytes 0x80, 0x00, 0x80
    // give a first pixel of 1 + 4 = 5 and seven zeros.
    for (int plane = 0; plane < kPlanes; ++plane)
      pixels |= spread[planes[plane * row_bytes + column]] << plane;
    std::memcpy(out + column * 8, &pixels, sizeof pixels);
  }
}

}  // namespace

std::vector<PaletteColour> koru_palette(int planes) {
  std::vector<PaletteColour> palette;
  const int colours = 1 << planes;
  for (int index = 0; index < colours; ++index) {
    const bool bright = planes == 3 || (index & 8) != 0;
    const uint8_t on = bright ? 0xFF : 0xAA;
    const uint8_t off = planes == 4 && bright ? 0x55 : 0x00;
    auto level = [&](int bit) { return (index >> bit & 1) != 0 ? on : off; };
    // Red is bit 1, green bit 2 and blue bit 0. With four planes, index 9 is bright with only bit
    // 0 set: 0x55, 0x55, 0xFF.
    palette.push_back(PaletteColour{level(1), level(2), level(0)});
  }
  return palette;
}

// Both arguments are kept by reference, so they must outlive this object.
PageRows::PageRows(const PictureLayout& layout, SourceReader& source)
    : layout_(layout), source_(source), scratch_(layout.planes * layout.row_bytes) {
  if (layout.kind == PictureKind::kKoru) koru_starts_ = koru_page_starts(layout);
}

ImageSpec page_spec(const PictureLayout& layout) {
  ImageSpec spec;
  spec.width = static_cast<uint32_t>(layout.row_bytes * 8);
  spec.height = static_cast<uint32_t>(layout.rows);
  if (layout.kind == PictureKind::kKoru) {
    spec.kind = ImageSpec::Kind::kPalette;
    spec.palette = koru_palette(layout.planes);
  }
  return spec;
}

ImageSpec PageRows::spec() const { return page_spec(layout_); }

uint64_t PageRows::page_start(int32_t page) const {
  if (layout_.kind == PictureKind::kKoru) return koru_starts_[static_cast<size_t>(page - 1)];
  const uint64_t page_bytes = static_cast<uint64_t>(layout_.rows) * layout_.row_bytes;
  // .DAT pages lie back to back: with 400 rows of 80 bytes, page 3 starts 64000 bytes after the
  // first.
  return layout_.dat_pages_start + static_cast<uint64_t>(page - 1) * page_bytes;
}

void PageRows::start_page(int32_t page) {
  source_.seek(static_cast<int64_t>(page_start(page)));
  row_ = 0;
}

bool PageRows::lies_past_end(int32_t page) const { return page_start(page) >= layout_.file_size; }

uint64_t PageRows::held_bytes(int32_t page) const {
  const uint64_t start = page_start(page);
  if (start >= layout_.file_size) return 0;
  const uint64_t planes = layout_.kind == PictureKind::kKoru ? uint64_t(layout_.planes) : 1;
  // A negative row count would become huge once unsigned, so it counts as zero.
  const uint64_t length = uint64_t(std::max<int32_t>(layout_.rows, 0)) * layout_.row_bytes * planes;
  return std::min(length, layout_.file_size - start);
}

uint32_t PageRows::next_rows(uint8_t* out, uint32_t most) {
  const size_t row_size = spec_row_size();
  // Reading stops at the end of the file, so every row from there on is zero.
  if (source_.position() >= layout_.file_size && row_ < layout_.rows) {
    // With 400 rows, 150 given and `most` 1000, the run is 250. `most` must be at least 1, since a
    // result of 0 means failure.
    const uint32_t run = std::min<uint32_t>(most, static_cast<uint32_t>(layout_.rows - row_));
    std::memset(out, 0, row_size);
    row_ += static_cast<int32_t>(run);
    return run;
  }
  // The position advances only by the bytes delivered, so a row cut by the file's end is
  // zero-filled here and the next call takes the branch above. The bytes may lie in the reader's
  // buffer, not in scratch_.
  SourceReader::Taken row = source_.take(scratch_.size(), scratch_.data());
  if (row.bytes == nullptr) return 0;
  ++row_;
  if (layout_.kind == PictureKind::kDat) {
    std::copy(row.bytes, row.bytes + layout_.row_bytes, out);
  } else if (layout_.planes == 4) {
    decode_koru_row<4>(row.bytes, layout_.row_bytes, out);
  } else {
    decode_koru_row<3>(row.bytes, layout_.row_bytes, out);
  }
  return 1;
}

size_t PageRows::spec_row_size() const {
  return layout_.kind == PictureKind::kDat ? layout_.row_bytes : layout_.row_bytes * 8;
}

ImageStream PageRows::stream() {
  return ImageStream{spec(), [this](uint8_t* row, uint32_t most) { return next_rows(row, most); }};
}

}  // namespace torvane
