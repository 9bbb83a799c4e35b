#include "png_writer.h"

#include <png.h>

#include <csetjmp>

namespace torvane {

namespace {

struct Output {
  TargetWriter* writer;
  bool failed;
};

void write_to_target(png_structp png, png_bytep bytes, size_t size) {
  auto* output = static_cast<Output*>(png_get_io_ptr(png));
  if (!output->writer->write(bytes, size)) {
    output->failed = true;
    png_error(png, "write failed");
  }
}

void flush_nothing(png_structp) {}

// libpng reports its errors by jumping back to the setjmp in encode().
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Everything between setjmp and a jump back is plain data or libpng's, so
// the jump skips no destructor. `row` holds one row.
int colour_type(ImageSpec::Kind kind) {
  switch (kind) {
    case ImageSpec::Kind::kInk:
    case ImageSpec::Kind::kGrey:
      return PNG_COLOR_TYPE_GRAY;
    case ImageSpec::Kind::kPalette:
      return PNG_COLOR_TYPE_PALETTE;
    case ImageSpec::Kind::kRgb:
      return PNG_COLOR_TYPE_RGB;
  }
  return PNG_COLOR_TYPE_GRAY;
}

ImageOutcome encode(png_structp png, png_infop info, const ImageStream& image, uint8_t* row,
                    Output* output, const png_color* palette, int palette_size) {
  if (setjmp(png_jmpbuf(png)))
    return output->failed ? ImageOutcome::kWriteFailed : ImageOutcome::kLibraryFailed;
  png_set_write_fn(png, output, write_to_target, flush_nothing);
  // Pages may be taller than libpng's default limit of a million rows.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  const ImageSpec& spec = image.spec;
  const bool ink = spec.kind == ImageSpec::Kind::kInk;
  png_set_IHDR(png, info, spec.width, spec.height, ink ? 1 : 8, colour_type(spec.kind),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (spec.kind == ImageSpec::Kind::kPalette) png_set_PLTE(png, info, palette, palette_size);
  png_write_info(png, info);
  // In a grey PNG 0 is black: the ink bits go in inverted.
  if (ink) png_set_invert_mono(png);
  for (uint32_t y = 0; y < spec.height; ++y) {
    if (!image.next_row(row)) return ImageOutcome::kReadFailed;
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return ImageOutcome::kDone;
}

}  // namespace

ImageOutcome write_png(const ImageStream& image, TargetWriter& out) {
  std::vector<uint8_t> row(image.spec.row_size());
  std::vector<png_color> palette;
  for (const PaletteColour& colour : image.spec.palette)
    palette.push_back(png_color{colour.red, colour.green, colour.blue});

  // Destroyed however encode() ends, a row that could not be had included.
  struct WriteStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStruct() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
  } write_struct;
  write_struct.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (write_struct.png == nullptr) return ImageOutcome::kLibraryFailed;
  write_struct.info = png_create_info_struct(write_struct.png);
  if (write_struct.info == nullptr) return ImageOutcome::kLibraryFailed;
  Output output{&out, false};
  return encode(write_struct.png, write_struct.info, image, row.data(), &output, palette.data(),
                static_cast<int>(palette.size()));
}

}  // namespace torvane
