// The public C library (include/torvane/torvane.h) over the core's parts.
// A picture holds its source, the layout read from it, and the drawing of
// one page at a time; every entry point catches what the C++ below it may
// throw, so that nothing but a status crosses into a C caller.

#include <torvane/torvane.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/bounds.h"
#include "common/byte_io.h"
#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/status.h"
#include "common/target_writer.h"
#include "convert/conversion.h"
#include "draw/dat_shape.h"
#include "draw/image.h"
#include "draw/kept_page.h"
#include "draw/picture_layout.h"
#include "draw/picture_rows.h"
#include "names/names.h"
#include "names/paths.h"

namespace torvane {
namespace {

static_assert(TORVANE_OK == static_cast<int>(Status::kOk));
static_assert(TORVANE_ERR_INVALID_ARGUMENT == static_cast<int>(Status::kInvalidArgument));
static_assert(TORVANE_ERR_NO_MEMORY == static_cast<int>(Status::kNoMemory));
static_assert(TORVANE_ERR_BAD_STATE == static_cast<int>(Status::kBadState));
static_assert(TORVANE_ERR_READ == static_cast<int>(Status::kReadFailed));
static_assert(TORVANE_ERR_WRITE == static_cast<int>(Status::kWriteFailed));
static_assert(TORVANE_ERR_CANCELLED == static_cast<int>(Status::kCancelled));
static_assert(TORVANE_ERR_MORE_BYTES == static_cast<int>(Status::kMoreBytesNeeded));
static_assert(TORVANE_ERR_NOT_A_PICTURE == static_cast<int>(Status::kNotAPicture));
static_assert(TORVANE_ERR_NOT_KORU == static_cast<int>(Status::kNotKoru));
static_assert(TORVANE_ERR_KORU_HEADER_CUT == static_cast<int>(Status::kKoruHeaderCut));
static_assert(TORVANE_ERR_DAT_TABLE_CUT == static_cast<int>(Status::kDatTableCut));
static_assert(TORVANE_ERR_NO_PAGES == static_cast<int>(Status::kNoPages));
static_assert(TORVANE_ERR_NO_PIXELS == static_cast<int>(Status::kNoPixels));
static_assert(TORVANE_ERR_DAT_DOES_NOT_FIT == static_cast<int>(Status::kDatDoesNotFit));
static_assert(TORVANE_ERR_SHAPE_AMBIGUOUS == static_cast<int>(Status::kShapeAmbiguous));
static_assert(TORVANE_ERR_SHAPE_UNMATCHED == static_cast<int>(Status::kShapeUnmatched));
static_assert(TORVANE_ERR_NO_SUCH_PAGE == static_cast<int>(Status::kNoSuchPage));
static_assert(TORVANE_ERR_PAGE_PAST_END == static_cast<int>(Status::kPagePastEnd));
static_assert(TORVANE_ERR_OVER_PIXEL_LIMIT == static_cast<int>(Status::kOverPixelLimit));
static_assert(kStatusCount == TORVANE_ERR_OVER_PIXEL_LIMIT + 1);
static_assert(TORVANE_DEFAULT_MAX_PIXELS == kDefaultPixelBudget);

struct StatusText {
  const char* name;
  const char* english;
};

// By status number. The names are keys that other languages' texts are
// found by: they never change once released.
constexpr StatusText kStatusTexts[kStatusCount] = {
    {"ok", "success"},
    {"invalid_argument", "invalid argument"},
    {"no_memory", "not enough memory"},
    {"bad_state", "call out of order"},
    {"read_failed", "cannot read the file"},
    {"write_failed", "cannot write the .DAT"},
    {"cancelled", "cancelled"},
    {"more_bytes", "more of the file is needed"},
    {"not_a_picture", "not a KORU or .DAT picture"},
    {"not_koru", "not a KORU picture"},
    {"koru_header_cut", "KORU header cut short: under 48 bytes"},
    {"dat_table_cut", ".DAT cut short inside its table"},
    {"no_pages", "no pages to draw"},
    {"no_pixels", "its pages have no pixels"},
    {"dat_does_not_fit", ".DAT cut short or damaged: its pages make no shape its header allows"},
    {"shape_ambiguous", "several shapes fit this .DAT"},
    {"shape_unmatched", "the shape asked for fits none of this .DAT's"},
    {"no_such_page", "no such page"},
    {"page_past_end", "the page lies past the end of the file"},
    {"over_pixel_limit", "the image is over the pixel limit"},
};

// Pictures are read through a buffer of this size where the caller reads
// for them: large enough for few calls, small enough that drawing one
// thumbnail touches little memory.
constexpr size_t kDrawingReadBuffer = 32 * 1024;
// Converting reads in large slices: a caller's read costs far more than
// the conversion of the bytes it gives.
constexpr size_t kConversionReadBuffer = size_t{16} << 20;
// The most a scale repeats a pixel: a page of 32767 rows of 40 bytes,
// repeated so, stays within 32 bits a side.
constexpr int kLargestScale = 64;

// Bytes the caller holds, lent where they lie.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    const LentBytes lent = lend(offset, size);
    if (lent.size > 0) std::memcpy(into, lent.bytes, lent.size);
    return static_cast<int64_t>(lent.size);
  }
  int64_t size() override { return static_cast<int64_t>(size_); }
  LentBytes lend(uint64_t offset, size_t size) override {
    if (offset >= size_) return LentBytes{bytes_, 0};
    return LentBytes{bytes_ + offset, std::min<size_t>(size, size_ - static_cast<size_t>(offset))};
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

// A source read through the caller's callback, never past the size told.
class CallbackSource : public ByteSource {
 public:
  CallbackSource(uint64_t size, torvane_read_at reader, void* user)
      : size_(size), read_at_(reader), user_(user) {}
  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    if (offset >= size_) return 0;
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    size_t filled = 0;
    while (filled < size) {
      size_t got = 0;
      const int error = read_at_(user_, offset + filled, into + filled, size - filled, &got);
      if (error != 0) return -int64_t{error};
      if (got == 0 || got > size - filled) break;
      filled += got;
    }
    return static_cast<int64_t>(filled);
  }
  int64_t size() override { return static_cast<int64_t>(size_); }

 private:
  uint64_t size_;
  torvane_read_at read_at_;
  void* user_;
};

// The .DAT's bytes, handed to the caller's writer.
class CallbackTarget : public TargetFile {
 public:
  explicit CallbackTarget(const torvane_writer& writer) : writer_(writer) {}
  IoResult write(const uint8_t* bytes, size_t size) override {
    return size == 0 ? IoResult::success() : result(writer_.write(writer_.user, bytes, size));
  }
  IoResult skip_zeros(uint64_t size) override {
    if (writer_.skip_zeros == nullptr) return TargetFile::skip_zeros(size);
    return result(writer_.skip_zeros(writer_.user, size));
  }
  IoResult expect_size(uint64_t size) override {
    total_size_ = size;
    return IoResult::success();
  }
  IoResult preallocate(uint64_t size) override {
    if (writer_.begin == nullptr) return IoResult::success();
    begin_error_ = writer_.begin(writer_.user, total_size_, size);
    return result(begin_error_);
  }
  // The conversion tells only that begin() refused; its errno is kept here.
  int begin_error() const { return begin_error_; }
  IoResult commit() override { return IoResult::success(); }

 private:
  static IoResult result(int error) {
    return error == 0 ? IoResult::success() : IoResult::failure(error);
  }
  const torvane_writer& writer_;
  uint64_t total_size_ = 0;
  int begin_error_ = 0;
};

// Rows of the page in the form the caller asked for, from the rows the
// core draws them in.
struct PageDrawing {
  ImageStream stream;
  torvane_image image{};
  std::vector<uint8_t> exact_row;  // a row as the stream gives it, where it is converted
  bool convert = false;
  // The palette as whole pixels, made once for the page where its rows of
  // palette indices are coloured.
  std::array<uint32_t, 256> palette_pixels{};
};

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

}  // namespace
}  // namespace torvane

using namespace torvane;

struct torvane_picture {
  // Where the bytes come from: the caller's memory, its callback, or, for
  // an incremental picture, the bytes kept so far.
  std::unique_ptr<ByteSource> source;
  std::optional<KeptPage> kept;  // incremental: until it is settled
  bool incremental = false;
  bool ended = false;  // incremental: the file has ended
  int incremental_page = 0;
  uint64_t file_size = 0;
  uint64_t bytes_handed = 0;  // incremental: the file's bytes handed over, kept or not

  std::optional<SourceReader> reader;
  LayoutResult layout;
  ShapeRequest request;
  std::optional<SourceHeader> koru_beside;
  bool koru_beside_asked = false;  // the layout looked for the KORU picture beside
  uint64_t max_pixels = kDefaultPixelBudget;

  std::optional<PageRows> rows;
  std::optional<PageDrawing> drawing;
  uint32_t rows_left = 0;  // of the page being drawn
  int error_number = 0;
  bool read_failed = false;  // the file failed; every read says so again
};

namespace torvane {
namespace {

Status layout_picture(torvane_picture& picture) {
  picture.drawing.reset();
  picture.rows.reset();
  picture.koru_beside_asked = false;
  KoruBeside beside = [&picture]() -> std::optional<SourceHeader> {
    picture.koru_beside_asked = true;
    return picture.koru_beside;
  };
  picture.layout = read_picture_layout(*picture.reader, picture.file_size, picture.request, beside);
  if (picture.layout.status == Status::kReadFailed) {
    picture.error_number = picture.layout.error;
    picture.read_failed = true;
  }
  const PictureLayout& layout = picture.layout.layout;
  if (picture.layout.status == Status::kOk) picture.rows.emplace(layout, *picture.reader);
  return picture.layout.status;
}

// The picture, read as far as its layout, from `source`.
Status open_source(std::unique_ptr<ByteSource> source, size_t read_buffer,
                   torvane_picture** opened) {
  auto* picture = new torvane_picture;
  std::unique_ptr<torvane_picture> owned(picture);
  const int64_t size = source->size();
  picture->file_size = size > 0 ? static_cast<uint64_t>(size) : 0;
  picture->source = std::move(source);
  picture->reader.emplace(*picture->source, ByteBuffer(read_buffer), SourceReader::kLentBlockSize);
  const Status status = layout_picture(*picture);
  *opened = owned.release();
  return status;
}

// An incremental picture whose page has all come, or whose file has ended,
// is read from the bytes kept as a picture in memory is.
Status settle(torvane_picture& picture) {
  if (!picture.kept) return picture.layout.status;
  if (!picture.ended && !picture.kept->page_in()) return Status::kMoreBytesNeeded;
  picture.bytes_handed = picture.kept->taken();
  std::vector<uint8_t> bytes = picture.kept->release();
  picture.kept.reset();
  picture.file_size = bytes.size();
  picture.source = std::make_unique<BytesSource>(std::move(bytes));
  picture.reader.emplace(*picture.source, ByteBuffer(kDrawingReadBuffer),
                         SourceReader::kLentBlockSize);
  return layout_picture(picture);
}

// What an incremental picture's header tells before its page has come,
// read from the bytes kept where they lie.
LayoutResult header_layout(const KeptPage& kept) {
  MemorySource source(kept.bytes().data(), kept.bytes().size());
  SourceReader reader(source, kSourceHeaderSize);
  return read_picture_layout(reader, kept.bytes().size(), ShapeRequest{}, KoruBeside{});
}

int shape_rule(ShapeRule rule) {
  switch (rule) {
    case ShapeRule::kOnlyFit:
      return TORVANE_SHAPE_ONLY_FIT;
    case ShapeRule::kAsked:
      return TORVANE_SHAPE_ASKED;
    case ShapeRule::kKoruBeside:
      return TORVANE_SHAPE_KORU_BESIDE;
    case ShapeRule::kPlausible:
      return TORVANE_SHAPE_PLAUSIBLE;
  }
  return TORVANE_SHAPE_NONE;
}

void fill_info(const torvane_picture& picture, const LayoutResult& result, torvane_info& info) {
  info = torvane_info{};
  const PictureLayout& layout = result.layout;
  if (result.status == Status::kNotAPicture || result.status == Status::kReadFailed ||
      result.status == Status::kKoruHeaderCut)
    info.kind = result.status == Status::kKoruHeaderCut ? TORVANE_KORU : 0;
  else
    info.kind = layout.kind == PictureKind::kKoru ? TORVANE_KORU : TORVANE_DAT;
  info.planes = info.kind == TORVANE_KORU ? layout.planes : 1;
  info.colours = info.kind == TORVANE_KORU ? 1 << layout.planes : 2;
  info.pages = layout.pages;
  info.row_bytes = static_cast<int>(layout.row_bytes);
  info.width = static_cast<int>(layout.row_bytes * 8);
  info.height = layout.rows;
  info.file_size = picture.kept          ? picture.kept->taken()
                   : picture.incremental ? picture.bytes_handed
                                         : layout.file_size;
  info.dat_shape = TORVANE_SHAPE_ONLY_FIT;
  if (info.kind == TORVANE_DAT) {
    info.dat_header_pages = layout.dat_header.pages;
    info.dat_header_rows = layout.dat_header.rows;
    info.dat_header_row_bytes = layout.dat_header.row_bytes;
    info.dat_page_bytes = layout.dat_page_bytes;
    info.dat_fits =
        static_cast<int>(fitting_shapes(layout.dat_header, layout.dat_page_bytes).size());
    info.dat_shape =
        result.status != Status::kOk ? TORVANE_SHAPE_NONE : shape_rule(layout.dat_rule);
  }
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
  if (!within_pixel_budget(image.width, image.height, picture.max_pixels))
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

// Runs `body`, turning what C++ may throw into a status.
template <typename Body>
torvane_status guarded(Body&& body) {
  try {
    return static_cast<torvane_status>(body());
  } catch (const std::bad_alloc&) {
    return TORVANE_ERR_NO_MEMORY;
  } catch (...) {
    return TORVANE_ERR_NO_MEMORY;
  }
}

torvane_status copy_name(const std::string& name, char* into, size_t size) {
  if (into == nullptr) return TORVANE_OK;
  if (name.size() >= size) return TORVANE_ERR_INVALID_ARGUMENT;
  std::memcpy(into, name.c_str(), name.size() + 1);
  return TORVANE_OK;
}

}  // namespace
}  // namespace torvane

extern "C" {

unsigned torvane_version_number(void) { return TORVANE_VERSION_NUMBER; }

const char* torvane_strerror(torvane_status status) {
  if (status < 0 || status >= kStatusCount) return "unknown status";
  return kStatusTexts[status].english;
}

const char* torvane_status_name(torvane_status status) {
  if (status < 0 || status >= kStatusCount) return "unknown";
  return kStatusTexts[status].name;
}

torvane_status torvane_open_memory(const void* bytes, size_t size, torvane_picture** picture) {
  if (picture == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  *picture = nullptr;
  if (bytes == nullptr && size > 0) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded([&] {
    static const uint8_t kNothing = 0;
    const auto* start = bytes != nullptr ? static_cast<const uint8_t*>(bytes) : &kNothing;
    // The bytes are lent where they lie: the buffer is only a fallback.
    return open_source(std::make_unique<MemorySource>(start, size), kSourceHeaderSize, picture);
  });
}

torvane_status torvane_open_reader(uint64_t size, torvane_read_at read_at, void* user,
                                   torvane_picture** picture) {
  if (picture == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  *picture = nullptr;
  if (read_at == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded([&] {
    return open_source(std::make_unique<CallbackSource>(size, read_at, user), kDrawingReadBuffer,
                       picture);
  });
}

torvane_status torvane_open_incremental(int page, torvane_picture** picture) {
  if (picture == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  *picture = nullptr;
  if (page < 1) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded([&] {
    auto* opened = new torvane_picture;
    opened->incremental = true;
    opened->incremental_page = page;
    opened->kept.emplace(page);
    opened->layout.status = Status::kMoreBytesNeeded;
    *picture = opened;
    return Status::kOk;
  });
}

torvane_status torvane_append_bytes(torvane_picture* picture, const void* bytes, size_t size) {
  if (picture == nullptr || (bytes == nullptr && size > 0)) return TORVANE_ERR_INVALID_ARGUMENT;
  if (!picture->incremental || picture->ended) return TORVANE_ERR_BAD_STATE;
  if (!picture->kept) return TORVANE_OK;  // settled: the page has all come
  return guarded([&] {
    picture->kept->take(static_cast<const uint8_t*>(bytes), size);
    return Status::kOk;
  });
}

torvane_status torvane_end_bytes(torvane_picture* picture) {
  if (picture == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  if (!picture->incremental || picture->ended) return TORVANE_ERR_BAD_STATE;
  picture->ended = true;
  return TORVANE_OK;
}

void torvane_close(torvane_picture* picture) { delete picture; }

int torvane_error_number(const torvane_picture* picture) {
  return picture != nullptr ? picture->error_number : 0;
}

torvane_status torvane_get_info(const torvane_picture* picture, torvane_info* info) {
  if (picture == nullptr || info == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded([&] {
    if (picture->kept) {
      // Before its page has come, an incremental picture tells what its
      // header says, once that is in.
      *info = torvane_info{};
      if (!picture->kept->header_in() && !picture->ended) return Status::kMoreBytesNeeded;
      const LayoutResult header = header_layout(*picture->kept);
      fill_info(*picture, header, *info);
      return header.status;
    }
    fill_info(*picture, picture->layout, *info);
    return picture->layout.status;
  });
}

torvane_status torvane_dat_shapes(const torvane_picture* picture, torvane_dat_shape* shapes,
                                  size_t room, size_t* count) {
  if (picture == nullptr || count == nullptr || (shapes == nullptr && room > 0))
    return TORVANE_ERR_INVALID_ARGUMENT;
  *count = 0;
  const LayoutResult& result = picture->layout;
  const PictureLayout& layout = result.layout;
  if (picture->kept || layout.kind != PictureKind::kDat) return static_cast<int>(result.status);
  std::vector<DatShape> listed;
  if (result.status == Status::kOk) {
    listed.push_back(DatShape{layout.pages, layout.rows, static_cast<int32_t>(layout.row_bytes)});
  } else if (result.status == Status::kShapeAmbiguous || result.status == Status::kShapeUnmatched) {
    listed = layout.candidates;
  }
  *count = listed.size();
  for (size_t i = 0; i < listed.size() && i < room; ++i)
    shapes[i] = torvane_dat_shape{listed[i].pages, listed[i].rows, listed[i].row_bytes};
  return static_cast<int>(result.status);
}

torvane_status torvane_set_dat_shape(torvane_picture* picture, int pages, int rows, int row_bytes) {
  if (picture == nullptr || pages < 0 || rows < 0 || row_bytes < 0 || pages > kLargestShapeField ||
      rows > kLargestShapeField || row_bytes > kLargestShapeField)
    return TORVANE_ERR_INVALID_ARGUMENT;
  if (picture->kept || picture->incremental) return TORVANE_ERR_BAD_STATE;
  return guarded([&] {
    picture->request = ShapeRequest{};
    if (pages > 0) picture->request.pages = pages;
    if (rows > 0) picture->request.rows = rows;
    if (row_bytes > 0) picture->request.row_bytes = row_bytes;
    return layout_picture(*picture);
  });
}

int torvane_wants_koru_beside(const torvane_picture* picture) {
  if (picture == nullptr || picture->kept) return 0;
  return picture->layout.layout.kind == PictureKind::kDat && picture->koru_beside_asked &&
                 !picture->koru_beside
             ? 1
             : 0;
}

torvane_status torvane_set_koru_beside(torvane_picture* picture, const void* header, size_t size) {
  if (picture == nullptr || (header == nullptr && size > 0)) return TORVANE_ERR_INVALID_ARGUMENT;
  if (picture->kept || picture->incremental) return TORVANE_ERR_BAD_STATE;
  return guarded([&] {
    MemorySource source(static_cast<const uint8_t*>(header), size);
    SourceReader reader(source, kSourceHeaderSize);
    const KoruHeaderRead read = read_koru_header(reader);
    if (read.status != Status::kOk)
      return read.status == Status::kReadFailed ? Status::kReadFailed : Status::kNotKoru;
    picture->koru_beside = read.header;
    return layout_picture(*picture);
  });
}

torvane_status torvane_set_max_pixels(torvane_picture* picture, uint64_t max_pixels) {
  if (picture == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  picture->max_pixels = max_pixels;
  return TORVANE_OK;
}

torvane_status torvane_page_size(torvane_picture* picture, int page, int longest_side, int* width,
                                 int* height) {
  if (picture == nullptr || width == nullptr || height == nullptr)
    return TORVANE_ERR_INVALID_ARGUMENT;
  *width = *height = 0;
  return guarded([&] {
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
  return guarded([&] {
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
  return guarded([&] { return start_page(*picture, page, options, image); });
}

torvane_status torvane_read_rows(torvane_picture* picture, void* row, uint32_t most,
                                 uint32_t* rows) {
  if (picture == nullptr || row == nullptr || rows == nullptr || most == 0)
    return TORVANE_ERR_INVALID_ARGUMENT;
  *rows = 0;
  return guarded([&] { return read_rows(*picture, static_cast<uint8_t*>(row), most, rows); });
}

torvane_status torvane_convert(torvane_picture* picture, const torvane_writer* writer) {
  if (picture == nullptr || writer == nullptr || writer->write == nullptr)
    return TORVANE_ERR_INVALID_ARGUMENT;
  if (picture->incremental) return TORVANE_ERR_BAD_STATE;
  if (picture->read_failed) return TORVANE_ERR_READ;
  return guarded([&] {
    picture->drawing.reset();
    CallbackTarget target_file(*writer);
    // A source in memory lends its bytes where they lie; another is read
    // in large slices.
    const bool lends = picture->source->lend(0, 0).bytes != nullptr;
    const size_t buffer = lends ? kDrawingReadBuffer
                                : static_cast<size_t>(std::clamp<uint64_t>(picture->file_size, 1,
                                                                           kConversionReadBuffer));
    SourceReader source(*picture->source, ByteBuffer(buffer), SourceReader::kLentBlockSize);
    TargetWriter target(target_file);
    Status status =
        convert_picture(source, picture->file_size, target, [writer](int32_t page, int32_t pages) {
          return writer->progress == nullptr || writer->progress(writer->user, page, pages) == 0;
        });
    if (status == Status::kOk && !target.finish().ok()) status = Status::kWriteFailed;
    if (status == Status::kReadFailed) {
      // The file failed: every later call says so again, as for drawing.
      picture->read_failed = true;
      picture->error_number = source.error() != 0 ? source.error() : EIO;
    } else if (status == Status::kWriteFailed) {
      picture->error_number = target.error() != 0              ? target.error()
                              : target_file.begin_error() != 0 ? target_file.begin_error()
                                                               : EIO;
    }
    return status;
  });
}

torvane_status torvane_names(const char* name, char* koru, size_t koru_size, char* dat,
                             size_t dat_size) {
  if (name == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded([&] {
    const FileNames names = derive_names(name);
    const torvane_status status = copy_name(names.source, koru, koru_size);
    return static_cast<Status>(status != TORVANE_OK ? status
                                                    : copy_name(names.target, dat, dat_size));
  });
}

int torvane_pick_name(const char* wanted, const char* const* names, size_t count) {
  if (wanted == nullptr || (names == nullptr && count > 0)) return -1;
  try {
    std::vector<std::string> entries;
    for (size_t i = 0; i < count; ++i) {
      if (names[i] == nullptr) return -1;
      if (std::strcmp(names[i], wanted) == 0) return static_cast<int>(i);
      entries.emplace_back(names[i]);
    }
    const std::optional<std::string> picked = pick_case_variant(wanted, entries);
    if (!picked) return -1;
    return static_cast<int>(std::find(entries.begin(), entries.end(), *picked) - entries.begin());
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
