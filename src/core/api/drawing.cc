// Drawing: a page's size under the pixel limit, and its rows in the form
// the caller asks for.

#include <algorithm>
#include <cerrno>

#include "picture.h"

namespace torvane::api {
namespace {

// The most a scale repeats a pixel: a page of 32767 rows of 40 bytes,
// repeated so, stays within 32 bits a side.
constexpr int kLargestScale = 64;

int exact_form(ImageSpec::Kind kind) {
  switch (kind) {
    case ImageSpec::Kind::kInk:
      return TORVANE_PIXELS_INK;
    case ImageSpec::Kind::kPalette:
      return TORVANE_PIXELS_INDEXED;
    case ImageSpec::Kind::kGrey:
      return TORVANE_PIXELS_GREY;
    case ImageSpec::Kind::kRgb:
      return TORVANE_PIXELS_RGB;
  }
  return TORVANE_PIXELS_RGB;
}

size_t row_size_of(int pixels, uint32_t width) {
  switch (pixels) {
    case TORVANE_PIXELS_INK:
      return (size_t{width} + 7) / 8;
    case TORVANE_PIXELS_INDEXED:
    case TORVANE_PIXELS_GREY:
      return width;
    case TORVANE_PIXELS_RGBA:
      return size_t{width} * 4;
    default:
      return size_t{width} * 3;
  }
}

// Red, green, blue and an opaque alpha, in the order they lie in memory.
uint32_t pixel_of(uint8_t red, uint8_t green, uint8_t blue) {
  const uint8_t bytes[4] = {red, green, blue, 255};
  uint32_t pixel;
  std::memcpy(&pixel, bytes, sizeof pixel);
  return pixel;
}

// One row of the page in the exact form, as the drawing's pixels: RGB or
// RGBA. A loop for each kind and each pixel size, and the palette looked up
// as whole pixels: a viewer draws every pixel through here, and a switch
// for each one cost it more than the drawing of the page.
template <size_t kStep>
void colour_row_as(const PageDrawing& drawing, const uint8_t* exact, uint8_t* out) {
  const ImageSpec& spec = drawing.stream.spec;
  const uint32_t width = spec.width;
  // Four bytes a pixel, the fourth overwritten by the next pixel where
  // the step is 3; the last pixel goes byte by byte, not to write past
  // the row.
  auto put_row = [&](auto pixel_at) {
    uint8_t* pixel = out;
    for (uint32_t x = 0; x + 1 < width; ++x, pixel += kStep) {
      const uint32_t value = pixel_at(x);
      std::memcpy(pixel, &value, 4);
    }
    if (width > 0) {
      const uint32_t value = pixel_at(width - 1);
      std::memcpy(pixel, &value, kStep);
    }
  };
  switch (spec.kind) {
    case ImageSpec::Kind::kInk: {
      // A set bit is black ink on white paper.
      const uint32_t ink = pixel_of(0, 0, 0), paper = pixel_of(255, 255, 255);
      return put_row(
          [&](uint32_t x) { return (exact[x / 8] >> (7 - x % 8) & 1) != 0 ? ink : paper; });
    }
    case ImageSpec::Kind::kPalette: {
      const std::array<uint32_t, 256>& colours = drawing.palette_pixels;
      return put_row([&](uint32_t x) { return colours[exact[x]]; });
    }
    case ImageSpec::Kind::kGrey:
      return put_row([&](uint32_t x) { return pixel_of(exact[x], exact[x], exact[x]); });
    case ImageSpec::Kind::kRgb:
    default:
      return put_row([&](uint32_t x) {
        const uint8_t* rgb = exact + size_t{x} * 3;
        return pixel_of(rgb[0], rgb[1], rgb[2]);
      });
  }
}

void colour_row(const PageDrawing& drawing, const uint8_t* exact, uint8_t* out) {
  if (drawing.image.pixels == TORVANE_PIXELS_RGBA) return colour_row_as<4>(drawing, exact, out);
  colour_row_as<3>(drawing, exact, out);
}

// The most pixels an image of page `page` may have, each of its pixels
// repeated `repeats` times: the limit set, weighed by what the file holds
// of the page once its rows are there to tell.
uint64_t pixel_budget(const torvane_picture& picture, int page, uint64_t repeats) {
  if (!picture.rows || page < 1 || page > picture.layout.layout.pages) return picture.max_pixels;
  return weighed_pixel_budget(picture.max_pixels, picture.rows->held_bytes(page), repeats);
}

// The page's image as `options` ask, built over the picture's rows.
Status build_drawing(torvane_picture& picture, int page, const torvane_draw_options* options,
                     bool spec_only, PageDrawing& drawing) {
  const torvane_draw_options asked =
      options != nullptr ? *options : torvane_draw_options{0, 1, 1, TORVANE_PIXELS_EXACT};
  const int scale_x = std::max(asked.scale_x, 1), scale_y = std::max(asked.scale_y, 1);
  if (asked.longest_side < 0 || scale_x > kLargestScale || scale_y > kLargestScale ||
      asked.pixels < TORVANE_PIXELS_EXACT || asked.pixels > TORVANE_PIXELS_GREY)
    return Status::kInvalidArgument;
  // An incremental picture's sizes are known from its header alone; its
  // rows once the page has come.
  LayoutResult header;
  const PictureLayout* layout = &picture.layout.layout;
  if (spec_only && picture.kept && !picture.ended && !picture.kept->page_in()) {
    if (!picture.kept->header_in()) return Status::kMoreBytesNeeded;
    header = header_layout(*picture.kept);
    if (header.status != Status::kOk) return header.status;
    layout = &header.layout;
  } else if (const Status status = settle(picture); status != Status::kOk) {
    return status;
  }
  if (page < 1 || page > layout->pages) return Status::kNoSuchPage;
  if (picture.incremental && page != picture.incremental_page) return Status::kBadState;
  ImageStream stream =
      spec_only ? ImageStream{page_spec(*layout), RowRunSource{}} : picture.rows->stream();
  stream =
      enlarged(std::move(stream), static_cast<uint32_t>(scale_x), static_cast<uint32_t>(scale_y));
  if (asked.longest_side > 0)
    stream = shrunk_to_fit(std::move(stream), static_cast<uint32_t>(asked.longest_side));
  const int exact = exact_form(stream.spec.kind);
  int pixels = asked.pixels == TORVANE_PIXELS_EXACT ? exact : asked.pixels;
  if (pixels != exact && pixels != TORVANE_PIXELS_RGB && pixels != TORVANE_PIXELS_RGBA)
    return Status::kInvalidArgument;
  torvane_image& image = drawing.image;
  image.width = stream.spec.width;
  image.height = stream.spec.height;
  image.pixels = pixels;
  image.row_size = row_size_of(pixels, image.width);
  if (stream.spec.kind == ImageSpec::Kind::kPalette) {
    image.colours = static_cast<int>(std::min<size_t>(stream.spec.palette.size(), 256));
    for (int index = 0; index < image.colours; ++index) {
      const PaletteColour& colour = stream.spec.palette[static_cast<size_t>(index)];
      image.palette[index][0] = colour.red;
      image.palette[index][1] = colour.green;
      image.palette[index][2] = colour.blue;
    }
  }
  drawing.convert = pixels != exact;
  // Only a page that is drawn needs its row: a size asked of every page of
  // a picture of wide pages would otherwise make and clear one each time.
  if (drawing.convert && !spec_only) {
    drawing.exact_row.resize(stream.spec.row_size());
    if (stream.spec.kind == ImageSpec::Kind::kPalette) {
      for (int index = 0; index < 256; ++index) {
        const PaletteColour colour = stream.spec.colour(static_cast<uint8_t>(index));
        drawing.palette_pixels[static_cast<size_t>(index)] =
            pixel_of(colour.red, colour.green, colour.blue);
      }
    }
  }
  drawing.stream = std::move(stream);
  if (!within_pixel_budget(image.width, image.height,
                           pixel_budget(picture, page, uint64_t(scale_x) * uint64_t(scale_y))))
    return Status::kOverPixelLimit;
  return Status::kOk;
}

Status start_page(torvane_picture& picture, int page, const torvane_draw_options* options,
                  torvane_image* image) {
  picture.drawing.reset();
  if (picture.read_failed) return Status::kReadFailed;
  PageDrawing drawing;
  const Status status = build_drawing(picture, page, options, false, drawing);
  if (image != nullptr) *image = drawing.image;
  // A page of which the file holds nothing is told as such first, however
  // large it would be: no limit would let it be drawn.
  if (status == Status::kOverPixelLimit && picture.rows->lies_past_end(page))
    return Status::kPagePastEnd;
  if (status != Status::kOk) return status;
  if (picture.rows->lies_past_end(page)) return Status::kPagePastEnd;
  picture.rows->start_page(page);
  picture.rows_left = drawing.image.height;
  picture.drawing.emplace(std::move(drawing));
  return Status::kOk;
}

Status read_rows(torvane_picture& picture, uint8_t* row, uint32_t most, uint32_t* count) {
  if (picture.read_failed) return Status::kReadFailed;
  if (!picture.drawing || picture.rows_left == 0) return Status::kBadState;
  PageDrawing& drawing = *picture.drawing;
  most = std::min(most, picture.rows_left);
  uint8_t* exact = drawing.convert ? drawing.exact_row.data() : row;
  const uint32_t alike = drawing.stream.next_rows(exact, most);
  if (alike == 0) {
    picture.drawing.reset();
    picture.read_failed = true;
    picture.error_number = picture.reader->error() != 0 ? picture.reader->error() : EIO;
    return Status::kReadFailed;
  }
  if (drawing.convert) colour_row(drawing, exact, row);
  picture.rows_left -= alike;
  if (picture.rows_left == 0) picture.drawing.reset();
  *count = alike;
  return Status::kOk;
}

}  // namespace
}  // namespace torvane::api

using namespace torvane;
using namespace torvane::api;

extern "C" {

torvane_status torvane_set_max_pixels(torvane_picture* picture, uint64_t max_pixels) {
  if (picture == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  picture->max_pixels = max_pixels;
  return TORVANE_OK;
}

torvane_status torvane_pixel_limit(torvane_picture* picture, int page, uint64_t* max_pixels) {
  if (picture == nullptr || max_pixels == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  *max_pixels = picture->max_pixels;
  return guarded(picture, [&] {
    // An incremental picture's rows are there once its page has come.
    if (const Status status = settle(*picture); status != Status::kOk) return status;
    if (page < 1 || page > picture->layout.layout.pages) return Status::kNoSuchPage;
    *max_pixels = pixel_budget(*picture, page, 1);
    return Status::kOk;
  });
}

torvane_status torvane_page_size(torvane_picture* picture, int page, int longest_side, int* width,
                                 int* height) {
  if (picture == nullptr || width == nullptr || height == nullptr)
    return TORVANE_ERR_INVALID_ARGUMENT;
  *width = *height = 0;
  return guarded(picture, [&] {
    const torvane_draw_options options{longest_side, 1, 1, TORVANE_PIXELS_RGB};
    PageDrawing drawing;
    const Status status = build_drawing(*picture, page, &options, true, drawing);
    if (status == Status::kOk || status == Status::kOverPixelLimit) {
      *width = static_cast<int>(drawing.image.width);
      *height = static_cast<int>(drawing.image.height);
    }
    return status;
  });
}

torvane_status torvane_draw_page_rgb(torvane_picture* picture, int page, int longest_side,
                                     unsigned char* rgb, size_t stride) {
  if (picture == nullptr || rgb == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded(picture, [&] {
    const torvane_draw_options options{longest_side, 1, 1, TORVANE_PIXELS_RGB};
    torvane_image image;
    Status status = start_page(*picture, page, &options, &image);
    if (status != Status::kOk) return status;
    if (stride < image.row_size) {
      picture->drawing.reset();
      return Status::kInvalidArgument;
    }
    for (uint32_t y = 0; y < image.height;) {
      uint8_t* first = rgb + size_t{y} * stride;
      uint32_t alike = 0;
      status = read_rows(*picture, first, image.height - y, &alike);
      if (status != Status::kOk) return status;
      for (uint32_t k = 1; k < alike; ++k)
        std::memcpy(first + size_t{k} * stride, first, image.row_size);
      y += alike;
    }
    return Status::kOk;
  });
}

torvane_status torvane_start_page(torvane_picture* picture, int page,
                                  const torvane_draw_options* options, torvane_image* image) {
  if (picture == nullptr || image == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded(picture, [&] { return start_page(*picture, page, options, image); });
}

torvane_status torvane_read_rows(torvane_picture* picture, void* row, uint32_t most,
                                 uint32_t* rows) {
  if (picture == nullptr || row == nullptr || rows == nullptr || most == 0)
    return TORVANE_ERR_INVALID_ARGUMENT;
  *rows = 0;
  return guarded(picture,
                 [&] { return read_rows(*picture, static_cast<uint8_t*>(row), most, rows); });
}

}  // extern "C"
