// The functions the page's worker calls, over the core alone: describing a
// dropped picture, drawing its pages, converting it to its .DAT, and the
// names rule. Facts go back as JSON text, pixels as RGBA bytes in the
// module's memory; every function that returns text returns it in one
// buffer, valid until the next call.

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/bounds.h"
#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/target_writer.h"
#include "convert/conversion.h"
#include "draw/dat_shape.h"
#include "draw/picture_layout.h"
#include "draw/picture_rows.h"
#include "names/names.h"
#include "names/paths.h"
#include "page_files.h"

namespace torvane {

namespace {

// The most pixels a page may have to be drawn: half the programs' budget,
// since its RGBA image, 4 bytes a pixel, is held in the module's memory and
// again in the canvas: 64 Mi pixels is 256 MiB each, and every page of a
// real picture (a tall one of 640 x 32767 is 21 Mi pixels) fits within it.
// A header that declares more is told, not drawn. This is the page's one
// check of the budget.
constexpr uint64_t kPagePixelBudget = kDefaultPixelBudget / 2;

uint64_t page_pixels(const PictureLayout& layout) {
  return uint64_t{layout.row_bytes} * 8 * static_cast<uint64_t>(std::max(layout.rows, 0));
}

bool page_within_budget(const PictureLayout& layout) {
  return within_pixel_budget(uint64_t{layout.row_bytes} * 8,
                             static_cast<uint64_t>(std::max(layout.rows, 0)), kPagePixelBudget);
}

// A conversion reads its file in slices this large: reading a slice of a
// File costs the worker far more than the native program a read of a file
// (256 KiB slices read 64 MB at a third of the speed of 16 MiB ones).
constexpr size_t kFileReadSize = size_t{16} << 20;

// A JSON object written field by field; the keys are the page's own, and
// the only strings are names the core made, escaped as JSON requires.
class JsonObject {
 public:
  JsonObject& field(const char* key, const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        quoted += '\\';
        quoted += c;
      } else if (byte < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        quoted += "\\u00";
        quoted += kHex[byte >> 4];
        quoted += kHex[byte & 0xF];
      } else {
        quoted += c;
      }
    }
    return raw(key, quoted + "\"");
  }
  JsonObject& field(const char* key, const char* text) { return field(key, std::string(text)); }
  JsonObject& field(const char* key, uint64_t number) { return raw(key, std::to_string(number)); }
  JsonObject& field(const char* key, int64_t number) { return raw(key, std::to_string(number)); }
  JsonObject& field(const char* key, int32_t number) { return raw(key, std::to_string(number)); }
  JsonObject& field(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
  JsonObject& null(const char* key) { return raw(key, "null"); }
  JsonObject& raw(const char* key, const std::string& json) {
    text_ += (text_.size() > 1 ? ",\"" : "\"") + std::string(key) + "\":" + json;
    return *this;
  }
  std::string text() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

std::string shape_json(const DatShape& shape) {
  return "[" + std::to_string(shape.pages) + "," + std::to_string(shape.rows) + "," +
         std::to_string(shape.row_bytes) + "]";
}

const char* problem_name(LayoutProblem problem) {
  switch (problem) {
    case LayoutProblem::kNone:
      return "none";
    case LayoutProblem::kNotAPicture:
      return "not_a_picture";
    case LayoutProblem::kKoruHeaderCut:
      return "koru_header_cut";
    case LayoutProblem::kDatTableCut:
      return "dat_table_cut";
    case LayoutProblem::kNoPages:
      return "no_pages";
    case LayoutProblem::kNoPixels:
      return "no_pixels";
    case LayoutProblem::kDatDoesNotFit:
      return "dat_does_not_fit";
    case LayoutProblem::kShapeAmbiguous:
      return "shape_ambiguous";
    case LayoutProblem::kShapeUnmatched:
      return "shape_unmatched";
    case LayoutProblem::kReadFailed:
      return "read_failed";
  }
  return "not_a_picture";
}

// The text the exported functions return.
const char* handed_back(std::string text) {
  static std::string held;
  held = std::move(text);
  return held.c_str();
}

}  // namespace

// A dropped picture, read as far as its layout.
struct Picture {
  Picture(PageFile& file, PageFile* koru_file, const ShapeRequest& request) : source(file) {
    KoruBeside koru_beside;
    if (koru_file != nullptr) {
      koru_beside = [this, koru_file]() -> std::optional<SourceHeader> {
        SourceReader reader(*koru_file, kSourceHeaderSize);
        const KoruHeaderRead read = read_koru_header(reader);
        if (read.status != KoruHeaderRead::Status::kOk) return std::nullopt;
        koru_header = read.header;
        return read.header;
      };
    }
    result = read_picture_layout(source, static_cast<uint64_t>(file.size()), request, koru_beside);
    if (result.problem == LayoutProblem::kNone) rows.emplace(result.layout, source);
  }

  // Whether the KORU picture beside the .DAT chose its shape among several.
  bool shape_from_koru() const {
    const PictureLayout& layout = result.layout;
    if (result.problem != LayoutProblem::kNone || layout.kind != PictureKind::kDat ||
        !koru_header || fitting_shapes(layout.dat_header, layout.dat_page_bytes).size() < 2)
      return false;
    return koru_header->pages == layout.pages && koru_header->rows == layout.rows &&
           koru_header->row_bytes == static_cast<int64_t>(layout.row_bytes);
  }

  SourceReader source;
  LayoutResult result;
  std::optional<SourceHeader> koru_header;  // the KORU picture beside, where it was asked
  std::optional<PageRows> rows;
  std::unique_ptr<uint8_t[]> pixels;  // the page drawn last, RGBA
};

// What drawing a page gave.
enum class Drawn : int32_t {
  kDone = 0,
  kNoPicture = 1,  // the layout had a problem, or there is no such page
  kPastEnd = 2,    // the page lies wholly past the end of the file
  kOverBudget = 3,
  kNoMemory = 4,
  kReadFailed = 5,
};

namespace {

Drawn draw_page(Picture& picture, int32_t page) {
  const PictureLayout& layout = picture.result.layout;
  if (!picture.rows || page < 1 || page > layout.pages) return Drawn::kNoPicture;
  if (!page_within_budget(layout)) return Drawn::kOverBudget;
  PageRows& rows = *picture.rows;
  if (rows.lies_past_end(page)) return Drawn::kPastEnd;
  const ImageSpec spec = rows.spec();
  const size_t pixels = static_cast<size_t>(page_pixels(layout));
  picture.pixels.reset();
  std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[pixels * 4]);
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[spec.row_size()]);
  if (!rgba || !row) return Drawn::kNoMemory;
  // Ink as torvane-png writes it: a set bit black, a clear one white.
  const PaletteColour ink[2] = {{255, 255, 255}, {0, 0, 0}};
  rows.start_page(page);
  uint8_t* out = rgba.get();
  for (uint32_t y = 0; y < spec.height; ++y) {
    if (!rows.next_row(row.get())) return Drawn::kReadFailed;
    for (uint32_t x = 0; x < spec.width; ++x) {
      const PaletteColour colour = spec.kind == ImageSpec::Kind::kInk
                                       ? ink[row[x / 8] >> (7 - x % 8) & 1]
                                       : spec.colour(row[x]);
      *out++ = colour.red;
      *out++ = colour.green;
      *out++ = colour.blue;
      *out++ = 255;
    }
  }
  picture.pixels = std::move(rgba);
  return Drawn::kDone;
}

}  // namespace

}  // namespace torvane

using namespace torvane;

extern "C" {

// The dropped file that the script holds under `handle`, of `size` bytes;
// released with torvane_file_delete().
EMSCRIPTEN_KEEPALIVE PageFile* torvane_file_new(int32_t handle, double size) {
  return new (std::nothrow) PageFile(handle, static_cast<uint64_t>(size));
}
EMSCRIPTEN_KEEPALIVE void torvane_file_delete(PageFile* file) { delete file; }

// Reads the picture's layout. `koru_file`, or null, is the KORU picture
// dropped with a .DAT under the name torvane reads it from; the shape
// fields, where not 0, are the user's choice among a .DAT's shapes.
EMSCRIPTEN_KEEPALIVE Picture* torvane_picture_open(PageFile* file, PageFile* koru_file,
                                                   int32_t pages, int32_t rows, int32_t row_bytes) {
  ShapeRequest request;
  if (pages > 0) request.pages = pages;
  if (rows > 0) request.rows = rows;
  if (row_bytes > 0) request.row_bytes = row_bytes;
  return new (std::nothrow) Picture(*file, koru_file, request);
}
EMSCRIPTEN_KEEPALIVE void torvane_picture_close(Picture* picture) { delete picture; }

// The picture's facts, as JSON.
EMSCRIPTEN_KEEPALIVE const char* torvane_picture_facts(Picture* picture) {
  const LayoutResult& result = picture->result;
  const PictureLayout& layout = result.layout;
  JsonObject facts;
  facts.field("problem", problem_name(result.problem))
      .field("kind", layout.kind == PictureKind::kKoru ? "koru" : "dat")
      .field("planes", int32_t{layout.planes})
      .field("pages", layout.pages)
      .field("rows", layout.rows)
      .field("row_bytes", uint64_t{layout.row_bytes})
      .field("width", uint64_t{layout.row_bytes} * 8)
      .field("height", static_cast<int64_t>(layout.rows))
      .field("file_size", layout.file_size)
      .field("error", int32_t{result.error})
      .field("pixel_budget", kPagePixelBudget)
      .field("within_pixel_budget", page_within_budget(layout));
  if (layout.kind == PictureKind::kDat) {
    const DatShapeBytes& low = layout.dat_header;
    facts.raw("dat_header", shape_json(DatShape{low.pages, low.rows, low.row_bytes}))
        .field("dat_page_bytes", layout.dat_page_bytes)
        .field("shape_from_koru", picture->shape_from_koru());
    std::string candidates = "[";
    for (const DatShape& shape : layout.candidates)
      candidates += (candidates.size() > 1 ? "," : "") + shape_json(shape);
    facts.raw("candidates", candidates + "]");
  }
  return handed_back(facts.text());
}

// Draws page `page`, counted from 1; a Drawn value. On kDone the pixels
// are at torvane_picture_pixels(), width x height x 4 bytes.
EMSCRIPTEN_KEEPALIVE int32_t torvane_picture_draw(Picture* picture, int32_t page) {
  return static_cast<int32_t>(draw_page(*picture, page));
}
EMSCRIPTEN_KEEPALIVE const uint8_t* torvane_picture_pixels(Picture* picture) {
  return picture->pixels.get();
}

// Converts the KORU picture in `file` to its .DAT, exactly as torvane
// does; the bytes go to the module's onTargetBytes as they are made. The
// outcome, as JSON.
EMSCRIPTEN_KEEPALIVE const char* torvane_convert(PageFile* file) {
  HandedOutTarget target_file;
  std::optional<ByteBuffer> read_buffer = ByteBuffer::allocate(
      static_cast<size_t>(std::min<int64_t>(kFileReadSize, std::max<int64_t>(file->size(), 1))));
  std::optional<ByteBuffer> write_buffer =
      read_buffer ? ByteBuffer::allocate(TargetWriter::kDefaultBufferSize) : std::nullopt;
  if (!write_buffer) return handed_back(JsonObject().field("status", "no_memory").text());
  SourceReader source(*file, std::move(*read_buffer));
  TargetWriter target(target_file, std::move(*write_buffer));
  const auto source_size = static_cast<uint64_t>(std::max<int64_t>(file->size(), 0));
  Conversion conversion = convert_picture(source, source_size, target, [](int32_t, int32_t) {});
  if (conversion == Conversion::kDone && !target.finish().ok())
    conversion = Conversion::kWriteFailed;
  JsonObject outcome;
  switch (conversion) {
    case Conversion::kDone:
      outcome.field("status", "done").field("bytes", target.bytes_taken());
      break;
    case Conversion::kNotKoru:
      outcome.field("status", "not_koru");
      break;
    case Conversion::kReadFailed:
      outcome.field("status", "read_failed").field("error", int32_t{source.error()});
      break;
    case Conversion::kWriteFailed:
      if (target_file.refused_size() != 0) {
        outcome.field("status", "too_large")
            .field("bytes", target_file.refused_size())
            .field("limit", kLargestDatBytes);
      } else {
        outcome.field("status", "no_memory");
      }
      break;
  }
  return handed_back(outcome.text());
}

// The names rule for a dropped file: the .DAT torvane writes for it, and,
// for a .DAT, which of the open files (their names joined by "/", which no
// file name holds) is the KORU picture torvane would read to write it, or
// null.
EMSCRIPTEN_KEEPALIVE const char* torvane_names(const char* name, const char* open_names) {
  const FileNames names = derive_names(name);
  std::vector<std::string> entries;
  const std::string joined = open_names;
  for (size_t start = 0; start <= joined.size();) {
    const size_t end = std::min(joined.find('/', start), joined.size());
    if (end > start) entries.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  std::optional<std::string> koru;
  if (std::find(entries.begin(), entries.end(), names.source) != entries.end()) {
    koru = names.source;
  } else {
    koru = pick_case_variant(names.source, entries);
  }
  JsonObject json;
  json.field("dat", names.target);
  if (koru) {
    json.field("koru", *koru);
  } else {
    json.null("koru");
  }
  return handed_back(json.text());
}

}  // extern "C"
