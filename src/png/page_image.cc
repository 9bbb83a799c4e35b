/*
 * Gives the byte size of a page's rows, expands palette indices to RGB, and copies the library's
 * description of a drawn page into a PageImage.
 */
#include "page_image.h"

namespace torvane {

size_t PageImage::row_size() const {
  switch (pixels) {
    case Pixels::kInk:
      // Rounds up to whole bytes, so 9 pixels take 2; widening first keeps the + 7 from wrapping.
      return (size_t{width} + 7) / 8;
    case Pixels::kIndexed:
    case Pixels::kGrey:
      return width;
    case Pixels::kRgb:
      return size_t{width} * 3;
  }
  return width;
}

void PageImage::colours_of(const uint8_t* indices, uint8_t* rgb) const {
  for (uint32_t x = 0; x < width; ++x) {
    const Colour pixel = colour(indices[x]);
    rgb[size_t{x} * 3] = pixel.red;
    rgb[size_t{x} * 3 + 1] = pixel.green;
    rgb[size_t{x} * 3 + 2] = pixel.blue;
  }
}

bool page_image_of(const torvane_image& image, PageImage& page) {
  page.width = image.width;
  page.height = image.height;
  page.palette.clear();
  switch (image.pixels) {
    case TORVANE_PIXELS_INK:
      page.pixels = PageImage::Pixels::kInk;
      return true;
    case TORVANE_PIXELS_INDEXED:
      page.pixels = PageImage::Pixels::kIndexed;
      // A one-byte index reaches no entry past 255, so further colours are left out.
      for (int index = 0; index < image.colours && index < 256; ++index)
        page.palette.push_back(
            {image.palette[index][0], image.palette[index][1], image.palette[index][2]});
      return true;
    case TORVANE_PIXELS_GREY:
      page.pixels = PageImage::Pixels::kGrey;
      return true;
    case TORVANE_PIXELS_RGB:
      page.pixels = PageImage::Pixels::kRgb;
      return true;
    default:
      // The size is already overwritten and the palette emptied here, while pixels keeps its
      // former value.
      return false;
  }
}

}  // namespace torvane
