/*
 * Keeps a page as runs of like rows and samples it into the pixels of the drawing area.
 * append_rows stores a run's bytes once in rows_ and its number in row_of_ for each page row it
 * covers; row() and colour_in() read back through both. page_part_shown cuts the visible rectangle
 * to the page, and paint_page fills the rectangle it is given from the nearest page pixels.
 */
#include "page_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torvane::viewer {

// An ink row takes whole bytes: a width of 9 gives (9 + 7) / 8 = 2.
PageImage::PageImage(int width, int height, PageRows form, std::vector<uint32_t> palette)
    : width_(width),
      height_(height),
      form_(form),
      row_size_(form == PageRows::kIndexed ? static_cast<size_t>(width)
                : form == PageRows::kRgb   ? size_t{3} * static_cast<size_t>(width)
                                           : (static_cast<size_t>(width) + 7) / 8),
      palette_(std::move(palette)) {
  if (form_ == PageRows::kIndexed) palette_.resize(256, 0);
  row_of_.reserve(static_cast<size_t>(height));
}

size_t PageImage::bytes() const {
  return rows_.capacity() + row_of_.capacity() * sizeof(uint32_t) +
         palette_.capacity() * sizeof(uint32_t) + sizeof *this;
}

void PageImage::append_rows(const uint8_t* row, uint32_t count) {
  // The rows stored so far give the new run's number: 480 bytes at 160 a row make it 3. A page of
  // no width has rows of 0 bytes, hence the divisor of 1.
  const auto run = static_cast<uint32_t>(rows_.size() / (row_size_ == 0 ? 1 : row_size_));
  rows_.insert(rows_.end(), row, row + row_size_);
  row_of_.insert(row_of_.end(), count, run);
}

namespace {

// The page pixels under the centres of the area pixels from `start` on,
// `count` of them, shown at `scale` from `origin`, each within 0..size-1.
std::vector<int> page_positions(int start, int count, double scale, double origin, int size) {
  std::vector<int> positions(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    // At scale 2 from origin 0, area pixel 5 has its centre at 5.5 and takes page pixel
    // floor(2.75) = 2. The clamp comes before the cast, while the value is still a double.
    const double at = std::floor((start + i + 0.5 - origin) / scale);
    positions[static_cast<size_t>(i)] = static_cast<int>(std::clamp(at, 0.0, size - 1.0));
  }
  return positions;
}

}  // namespace

AreaRect page_part_shown(const PageImage& image, double scale, double left, double top,
                         AreaRect visible) {
  // Whole area pixels, those whose centres lie on the page.
  const double right = left + image.width() * scale;
  const double bottom = top + image.height() * scale;
  // A centre lies at x + 0.5, so a left edge of 10.5 starts at pixel 10 and one of 10.6 at 11. The
  // right edge, rounded alike, gives the first pixel outside.
  const int x0 = std::max(visible.x, static_cast<int>(std::ceil(left - 0.5)));
  const int y0 = std::max(visible.y, static_cast<int>(std::ceil(top - 0.5)));
  const int x1 = std::min(visible.x + visible.width, static_cast<int>(std::ceil(right - 0.5)));
  const int y1 = std::min(visible.y + visible.height, static_cast<int>(std::ceil(bottom - 0.5)));
  if (x1 <= x0 || y1 <= y0) return AreaRect{};
  return AreaRect{x0, y0, x1 - x0, y1 - y0};
}

void paint_page(const PageImage& image, double scale, double left, double top, AreaRect rect,
                uint32_t* out, size_t stride) {
  // Short of rows, the image would have row() index past the end of row_of_.
  if (rect.empty() || !image.complete() || scale <= 0) return;
  const std::vector<int> columns = page_positions(rect.x, rect.width, scale, left, image.width());
  const std::vector<int> lines = page_positions(rect.y, rect.height, scale, top, image.height());
  for (int y = 0; y < rect.height; ++y) {
    uint32_t* into = out + static_cast<size_t>(y) * stride;
    // A line the same as the one above, as at a zoom of 2 and more, is copied.
    if (y > 0 && lines[static_cast<size_t>(y)] == lines[static_cast<size_t>(y) - 1]) {
      // `stride` must be at least rect.width, as memcpy's two lines may not overlap.
      std::memcpy(into, into - stride, static_cast<size_t>(rect.width) * sizeof *into);
      continue;
    }
    const uint8_t* row = image.row(lines[static_cast<size_t>(y)]);
    for (int x = 0; x < rect.width; ++x)
      into[x] = image.colour_in(row, columns[static_cast<size_t>(x)]);
  }
}

}  // namespace torvane::viewer
