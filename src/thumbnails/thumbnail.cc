#include "thumbnail.h"

#include <cstring>
#include <memory>
#include <new>

namespace torvane {

namespace {

constexpr int kFirstPage = 1;
constexpr size_t kRgbBytes = 3;
constexpr size_t kBgraBytes = 4;
constexpr uint8_t kOpaque = 0xFF;

struct PictureCloser {
  void operator()(torvane_picture* picture) const { torvane_close(picture); }
};

}  // namespace

namespace {

// One row of `image` in its own form, into blue, green, red and alpha.
void bgra_of_row(const torvane_image& image, const uint8_t* row, uint8_t* bgra) {
  for (uint32_t x = 0; x < image.width; ++x, bgra += kBgraBytes) {
    uint8_t red = 0, green = 0, blue = 0;
    switch (image.pixels) {
      case TORVANE_PIXELS_INK: {
        // A set bit is ink, black; the top bit is the leftmost pixel.
        const bool ink = (row[x / 8] & (0x80 >> (x % 8))) != 0;  // 10000000 >> x
        red = green = blue = ink ? 0x00 : 0xFF;
        break;
      }
      case TORVANE_PIXELS_INDEXED: {
        const uint8_t index = row[x];
        if (index < image.colours) {
          red = image.palette[index][0];
          green = image.palette[index][1];
          blue = image.palette[index][2];
        }
        break;
      }
      case TORVANE_PIXELS_GREY:
        red = green = blue = row[x];
        break;
      default:  // TORVANE_PIXELS_RGB
        red = row[size_t{x} * kRgbBytes];
        green = row[size_t{x} * kRgbBytes + 1];
        blue = row[size_t{x} * kRgbBytes + 2];
        break;
    }
    bgra[0] = blue;
    bgra[1] = green;
    bgra[2] = red;
    bgra[3] = kOpaque;
  }
}

}  // namespace

torvane_status draw_thumbnail(uint64_t size, torvane_read_at read_at, void* user,
                              int longest_side, Thumbnail& thumbnail) {
  if (longest_side <= 0) return TORVANE_ERR_INVALID_ARGUMENT;
  torvane_picture* opened = nullptr;
  torvane_status status = torvane_open_reader(size, read_at, user, &opened);
  std::unique_ptr<torvane_picture, PictureCloser> picture(opened);
  if (status != TORVANE_OK) return status;
  // The page in its own form, as torvane-png draws it: ink or indexed at
  // full size, grey or RGB once scaled down. The pixel limit is checked
  // here, and a scaled-down image meets it by its own size: a bomb's
  // thumbnail costs what its file holds.
  const torvane_draw_options options{longest_side, 1, 1, TORVANE_PIXELS_EXACT};
  torvane_image image{};
  status = torvane_start_page(picture.get(), kFirstPage, &options, &image);
  if (status != TORVANE_OK) return status;
  if (image.width == 0 || image.height == 0) return TORVANE_ERR_NO_PIXELS;
  const size_t bgra_stride = size_t{image.width} * kBgraBytes;
  try {
    std::vector<uint8_t> row(image.row_size);
    thumbnail.bgra.resize(bgra_stride * image.height);
    for (uint32_t y = 0; y < image.height;) {
      uint32_t alike = 0;
      status = torvane_read_rows(picture.get(), row.data(), image.height - y, &alike);
      if (status != TORVANE_OK) return status;
      uint8_t* first = &thumbnail.bgra[size_t{y} * bgra_stride];
      bgra_of_row(image, row.data(), first);
      // Rows past the end of the file come as one run: copied, not drawn.
      for (uint32_t k = 1; k < alike; ++k)
        std::memcpy(first + size_t{k} * bgra_stride, first, bgra_stride);
      y += alike;
    }
  } catch (const std::bad_alloc&) {
    return TORVANE_ERR_NO_MEMORY;
  }
  thumbnail.width = int(image.width);
  thumbnail.height = int(image.height);
  return TORVANE_OK;
}

}  // namespace torvane
