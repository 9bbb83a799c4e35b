#pragma once

// A page drawn, kept as the library gives its rows: a byte a pixel, an
// index into the palette, for a KORU picture; a bit a pixel, black ink
// where set, for a .DAT; three bytes a pixel for a page scaled down to
// the window, as the library averages it. Each run of like rows is kept once, so that the
// rows past the end of a file, however many its header declares, cost one
// row: a page costs about what its file holds, and never four bytes a
// pixel of a surface as large as the page.
//
// The window paints from it only the part on the screen (paint_page), so
// that a redraw costs the screen's pixels, whatever the page's size.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvane::viewer {

// The form of a page's rows.
enum class PageRows {
  kIndexed,  // a byte a pixel: palette[byte]
  kInk,      // a bit a pixel, the top bit leftmost: set is black, clear white
  kRgb,      // three bytes a pixel: red, green, blue
};

class PageImage {
 public:
  PageImage(int width, int height, PageRows form, std::vector<uint32_t> palette);

  int width() const { return width_; }
  int height() const { return height_; }
  size_t row_size() const { return row_size_; }
  // The pixel at (`x`, `y`), both within the page: 0x00RRGGBB.
  uint32_t pixel(int x, int y) const { return colour_in(row(y), x); }
  // The memory that the page holds, for the page cache's budget.
  size_t bytes() const;

  // Appends `count` rows, each a copy of `row` (row_size() bytes), as one
  // run. The rows appended must add up to the page's height.
  void append_rows(const uint8_t* row, uint32_t count);
  bool complete() const { return row_of_.size() == static_cast<size_t>(height_); }

  const uint8_t* row(int y) const { return rows_.data() + size_t{row_of_[y]} * row_size_; }
  uint32_t colour_in(const uint8_t* row, int x) const {
    if (form_ == PageRows::kIndexed) return palette_[row[x]];
    if (form_ == PageRows::kRgb) {
      const uint8_t* rgb = row + size_t{3} * static_cast<size_t>(x);
      return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
    }
    return (row[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? kInk : kPaper;
  }

  static constexpr uint32_t kInk = 0x000000;
  static constexpr uint32_t kPaper = 0xFFFFFF;

 private:
  int width_;
  int height_;
  PageRows form_;
  size_t row_size_;
  std::vector<uint32_t> palette_;  // 256 entries where indexed, so that any byte is safe
  std::vector<uint8_t> rows_;      // each distinct run's row, row_size_ bytes each
  std::vector<uint32_t> row_of_;   // for each row of the page, its run's row in rows_
};

// A rectangle of the drawing area, in its pixels.
struct AreaRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// The part of `visible` that page `image` covers, shown at `scale` with
// its top left corner at (`left`, `top`) of the area.
AreaRect page_part_shown(const PageImage& image, double scale, double left, double top,
                         AreaRect visible);

// Paints `rect` of the area (a part of what page_part_shown gives) into
// `out`, one 0x00RRGGBB word a pixel, rows `stride` words apart: each area
// pixel takes the page pixel under its centre, so that at a whole scale
// each page pixel is a sharp square, and a page shown smaller costs no
// more than the pixels painted.
void paint_page(const PageImage& image, double scale, double left, double top, AreaRect rect,
                uint32_t* out, size_t stride);

}  // namespace torvane::viewer
