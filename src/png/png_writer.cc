#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace torvane {

namespace {

// The most colours that an indexed PNG below 8 bits holds.
constexpr size_t kFewColours = 16;

// The encoder's settings, measured on 70 images: both pages of the
// bundled colour bars (8 and 16 colours), of torvane's .DAT of them
// (ordered textures) and of noise pictures of three and four planes, each
// full size and as thumbnails of 48 to 256 pixels.
//   - No filter gave the smallest file, or one within 3% of it, on every
//     kind but truecolour pages (which are never written), at a third to a
//     half of the time of libpng's adaptive choice: indexed and 1-bit rows
//     hold several pixels a byte, which the byte-wise filters do not line
//     up with, flat areas compress as they are, and the filters made
//     thumbnails 10 to 35% larger.
//   - Level 9 made files 1 to 8% smaller (2% on the whole) in 3 to 7 times
//     the time on the patterned pages; level 1 made them up to 4 times as
//     large.
//   - zlib's filtered and run-length strategies won on noise alone, and
//     lost up to 13% on 1-bit pages.
constexpr int kCompressionLevel = 6;
// Half zlib's default hash table and symbol buffer: on those images the
// files came out within 0.7% of the default's (0.04% smaller on the whole),
// and the 32 KB less of table to clear is memory that a process drawing
// one thumbnail pays for page by page.
constexpr int kCompressionMemoryLevel = 7;
// Large pages, measured on drawn scenes (bench/make_scene) of 640 x 400
// and 2040 x 2000 pixels, three and four planes, and their .DAT pages,
// against zopflipng's and optipng -o7's smallest:
//   - Level 6 stops its searches too soon for rows that repeat a few rows
//     apart, as ordered dithers do: level 8 made the 2040 x 2000 KORU pages
//     15% smaller in 3 times the time; level 9 gained 1 to 3% more in
//     twice that again.
//   - A small symbol buffer (memory level 4) ends deflate's blocks sooner,
//     so their codes follow the page's parts: 3 to 8% smaller than level
//     7's at level 8, in the same time. zlib's filtered strategy took 1 to
//     2% more off.
//   - Each indexed row's filter chosen by the entropy of the bytes it
//     leaves (Up on most rows) took 6% more off the KORU pages: 1.10 and
//     1.13 times zopflipng's, where no filter left them at 1.18 and 1.19.
//     It made the .DAT pages 5% larger, and so did every filter on the
//     small pages, which keep none.
//   - The .DAT pages, one bit a pixel, came out 1% smaller still at memory
//     level 3; level 9 took 2% off them in twice the time.
// On small pages level 8 took 1.4 times as long for 6% less, so they keep
// level 6.
constexpr size_t kLargeImage = 64 * 1024;  // bytes of rows as they go in
constexpr int kLargeCompressionLevel = 8;
constexpr int kLargeInkMemoryLevel = 3;
constexpr int kLargeCompressionMemoryLevel = 4;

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

bool same_colour(const png_color& a, const png_color& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

png_color png_colour(const Colour& colour) {
  return png_color{colour.red, colour.green, colour.blue};
}

int depth_for(size_t colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// How the image's rows go into the PNG.
struct Plan {
  int colour_type = PNG_COLOR_TYPE_GRAY;
  int depth = 8;
  bool coded = false;                // rows go in as codes into `palette`
  std::vector<png_color> palette;    // the PNG's palette, when coded
  uint8_t code_of_index[256] = {};   // the code of each palette index or grey level
  bool same_codes = false;           // every index or level the image holds is its code
  std::vector<png_color> rgb_codes;  // truecolour: the colour of each code
};

// The code of `colour` in `palette`, added where it is not there yet;
// false where the palette already holds `most` colours.
bool code_of(std::vector<png_color>& palette, const png_color& colour, size_t most, uint8_t* code) {
  for (size_t i = 0; i < palette.size(); ++i) {
    if (same_colour(palette[i], colour)) {
      *code = static_cast<uint8_t>(i);
      return true;
    }
  }
  if (palette.size() == most) return false;
  *code = static_cast<uint8_t>(palette.size());
  palette.push_back(colour);
  return true;
}

// Marks in `used` every value among `count` bytes, four at a time.
void mark_values(const uint8_t* bytes, size_t count, bool* used) {
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    used[bytes[i]] = true;
    used[bytes[i + 1]] = true;
    used[bytes[i + 2]] = true;
    used[bytes[i + 3]] = true;
  }
  for (; i < count; ++i) used[bytes[i]] = true;
}

// The plan for an image of `spec` whose rows, if known, are `pixels`.
Plan plan_for(const PageImage& spec, const uint8_t* pixels) {
  Plan plan;
  using Pixels = PageImage::Pixels;
  if (spec.pixels == Pixels::kInk) {
    plan.depth = 1;
    return plan;
  }
  const size_t count = size_t{spec.width} * spec.height;
  if (pixels == nullptr) {
    // Not counted: a palette as it is, black for an index past it.
    if (spec.pixels == Pixels::kIndexed) {
      plan.colour_type = PNG_COLOR_TYPE_PALETTE;
      plan.coded = true;
      for (size_t i = 0; i < spec.palette.size() && i < 256; ++i)
        plan.palette.push_back(png_colour(spec.palette[i]));
      uint8_t black = 0;
      code_of(plan.palette, png_color{0, 0, 0}, 256, &black);
      for (size_t index = 0; index < 256; ++index)
        plan.code_of_index[index] =
            index < spec.palette.size() ? static_cast<uint8_t>(index) : black;
      plan.depth = depth_for(plan.palette.size());
    } else {
      plan.colour_type = spec.pixels == Pixels::kGrey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    }
    return plan;
  }
  // The colours the image uses, in the order of their indices or levels,
  // or for truecolour of their first pixels.
  std::vector<png_color> colours;
  bool few = true;
  if (spec.pixels == Pixels::kIndexed || spec.pixels == Pixels::kGrey) {
    bool used[256] = {};
    mark_values(pixels, count, used);
    for (int value = 0; value < 256 && few; ++value) {
      if (!used[value]) continue;
      const uint8_t level = static_cast<uint8_t>(value);
      const png_color colour = spec.pixels == Pixels::kGrey ? png_color{level, level, level}
                                                            : png_colour(spec.colour(level));
      few = code_of(colours, colour, kFewColours, &plan.code_of_index[value]);
    }
    // An 8-bit palette still lists only the colours used.
    if (!few && spec.pixels == Pixels::kIndexed) {
      colours.clear();
      for (int value = 0; value < 256; ++value) {
        if (used[value])
          code_of(colours, png_colour(spec.colour(static_cast<uint8_t>(value))), 256,
                  &plan.code_of_index[value]);
      }
      few = true;
    }
    plan.same_codes = true;
    for (int value = 0; value < 256; ++value)
      plan.same_codes = plan.same_codes && (!used[value] || plan.code_of_index[value] == value);
  } else {
    uint8_t code = 0;
    for (size_t i = 0; i < count && few; ++i) {
      const png_color colour{pixels[i * 3], pixels[i * 3 + 1], pixels[i * 3 + 2]};
      if (i > 0 && same_colour(colour, colours[code])) continue;
      few = code_of(colours, colour, kFewColours, &code);
    }
    plan.rgb_codes = colours;
  }
  if (!few) {
    plan.colour_type = spec.pixels == Pixels::kGrey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    return plan;
  }
  plan.colour_type = PNG_COLOR_TYPE_PALETTE;
  plan.coded = true;
  plan.palette = std::move(colours);
  plan.depth = depth_for(plan.palette.size());
  return plan;
}

// A truecolour row as codes, one a byte. Every colour is among the codes:
// they were counted from these rows.
void code_rgb_row(const Plan& plan, const uint8_t* row, uint32_t width, uint8_t* codes) {
  uint8_t code = 0;
  for (uint32_t x = 0; x < width; ++x) {
    const png_color colour{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
    if (!same_colour(colour, plan.rgb_codes[code])) {
      code = 0;
      while (!same_colour(colour, plan.rgb_codes[code])) ++code;
    }
    codes[x] = code;
  }
}

// The codes of `values`, `kDepth` bits each, packed into bytes, the first
// in the top bits: code_of[value], or with kSame the values themselves.
template <int kDepth, bool kSame>
void pack_codes(const uint8_t* values, const uint8_t* code_of, uint32_t width, uint8_t* out) {
  constexpr uint32_t kPerByte = 8 / kDepth;
  auto code = [code_of](uint8_t value) { return kSame ? value : code_of[value]; };
  const uint32_t whole = width / kPerByte;
  for (uint32_t i = 0; i < whole; ++i) {
    unsigned byte = 0;
    for (uint32_t k = 0; k < kPerByte; ++k) byte = byte << kDepth | code(values[k]);
    out[i] = static_cast<uint8_t>(byte);
    values += kPerByte;
  }
  if (const uint32_t rest = width - whole * kPerByte; rest > 0) {
    unsigned byte = 0;
    for (uint32_t k = 0; k < kPerByte; ++k)
      byte = byte << kDepth | (k < rest ? code(values[k]) : 0);
    out[whole] = static_cast<uint8_t>(byte);
  }
}

template <bool kSame>
void pack_row(const uint8_t* values, const uint8_t* code_of, uint32_t width, int depth,
              uint8_t* out) {
  switch (depth) {
    case 1:
      return pack_codes<1, kSame>(values, code_of, width, out);
    case 2:
      return pack_codes<2, kSame>(values, code_of, width, out);
    case 4:
      return pack_codes<4, kSame>(values, code_of, width, out);
    default:
      return pack_codes<8, kSame>(values, code_of, width, out);
  }
}

// The coded row of `source` into `out`, through `codes` for truecolour.
void code_row(const PageImage& spec, const Plan& plan, const uint8_t* source, uint8_t* codes,
              uint8_t* out) {
  if (spec.pixels == PageImage::Pixels::kRgb) {
    code_rgb_row(plan, source, spec.width, codes);
    return pack_row<true>(codes, nullptr, spec.width, plan.depth, out);
  }
  if (plan.same_codes) return pack_row<true>(source, nullptr, spec.width, plan.depth, out);
  pack_row<false>(source, plan.code_of_index, spec.width, plan.depth, out);
}

// The bytes of one row as it goes into the PNG.
size_t packed_row_size(const PageImage& spec, const Plan& plan) {
  if (spec.pixels == PageImage::Pixels::kInk) return (size_t{spec.width} + 7) / 8;
  if (plan.coded) return (size_t{spec.width} * plan.depth + 7) / 8;
  return spec.row_size();
}

// How the rows are compressed, chosen for each image.
struct Encoding {
  int level = kCompressionLevel;
  int memory_level = kCompressionMemoryLevel;
  int strategy = Z_DEFAULT_STRATEGY;
  bool row_filters = false;  // each row's filter chosen, else none
};

// The encoding of an image whose rows, `size` bytes as they go into the
// PNG, are not all known before they are written.
Encoding encoding_for_size(size_t size, PageImage::Pixels pixels) {
  Encoding encoding;
  if (size >= kLargeImage) {
    encoding.level = kLargeCompressionLevel;
    encoding.memory_level =
        pixels == PageImage::Pixels::kInk ? kLargeInkMemoryLevel : kLargeCompressionMemoryLevel;
    encoding.strategy = Z_FILTERED;
  }
  return encoding;
}

// What deflate could make of a sample of `rows`, the first bytes of four
// quarters (a small image whole), so that a page noisy at its top alone
// is not taken for noise. Measured, not compressed: a trial deflate of
// 16 KB cost three times the stored page that it chose.
struct Sample {
  bool repeats = false;  // 3% of its bytes, or 256, in runs of 4 or more seen before
  size_t size = 0;
  size_t entropy_bytes = 0;  // the least that coding each byte alone gives
};

uint32_t read_32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

Sample sample_of(const uint8_t* rows, size_t size) {
  constexpr size_t kQuarter = 4096;
  // Stretches that overlapped would match themselves.
  const size_t stretches = size >= 4 * kQuarter ? 4 : 1;
  const size_t stretch = stretches == 4 ? kQuarter : size;
  Sample sample;
  sample.size = stretches * stretch;
  // Enough repeats ends the search: most images have them in their first
  // bytes, and pay little for the look. Noise never has 256 bytes of them.
  const size_t enough = std::min<size_t>(sample.size * 3 / 100, 256);
  size_t matched = 0;
  // The last place of each hashed 4 bytes, as deflate's own table keeps
  // it: the place in the sample plus one, 0 for none.
  constexpr int kHashBits = 10;
  std::array<uint32_t, 1 << kHashBits> last{};
  for (size_t k = 0; k < stretches; ++k) {
    const uint8_t* start = rows + size / stretches * k;
    const uint32_t offset = static_cast<uint32_t>(k * stretch);
    for (size_t i = 0; i + 4 <= stretch;) {
      const uint32_t word = read_32(start + i);
      const uint32_t hash = word * 2654435761u >> (32 - kHashBits);
      const uint32_t seen = last[hash];
      last[hash] = offset + static_cast<uint32_t>(i) + 1;
      // Only matches within this stretch: the place is where it began.
      if (seen > offset && read_32(start + (seen - 1 - offset)) == word) {
        const uint8_t* from = start + (seen - 1 - offset);
        size_t length = 4;
        while (i + length < stretch && from[length] == start[i + length]) ++length;
        matched += length;
        if (matched > enough) {
          sample.repeats = true;
          return sample;
        }
        i += length;
      } else {
        ++i;
      }
    }
  }
  uint32_t counts[256] = {};
  for (size_t k = 0; k < stretches; ++k) {
    const uint8_t* start = rows + size / stretches * k;
    for (size_t i = 0; i < stretch; ++i) ++counts[start[i]];
  }
  double bits = 0;
  for (uint32_t count : counts) {
    if (count > 0) bits -= count * std::log2(count / static_cast<double>(sample.size));
  }
  sample.entropy_bytes = static_cast<size_t>(bits / 8);
  return sample;
}

// The encoding of an image whose rows, `size` bytes as they go into the
// PNG, are all known, of `pixels`; `indexed` where they went in as palette
// indices.
Encoding encoding_for(const uint8_t* rows, size_t size, PageImage::Pixels pixels, bool indexed) {
  Encoding encoding = encoding_for_size(size, pixels);
  encoding.row_filters = indexed && size >= kLargeImage;
  const Sample sample = sample_of(rows, size);
  // Where under 3% of the bytes repeat, deflate's matches save no more.
  if (sample.size > 0 && !sample.repeats) {
    if (sample.entropy_bytes * 100 >= sample.size * 97) {
      // Noise: deflate would spend its time to save nothing.
      encoding.level = 0;
    } else {
      // Noise of few values: only short codes for them.
      encoding.strategy = Z_HUFFMAN_ONLY;
    }
    encoding.row_filters = false;
  }
  return encoding;
}

// Chooses each row's filter by the entropy of the bytes it leaves: the
// fewest bits, were each byte coded alone by how often it comes.
class RowFilters {
 public:
  explicit RowFilters(size_t row_size)
      : row_size_(row_size), filtered_(row_size), weights_(row_size + 1) {
    for (size_t count = 1; count <= row_size; ++count) {
      const double n = static_cast<double>(count);
      weights_[count] = static_cast<float>(n * std::log2(n));
    }
  }

  // The filter for `row`, below `above`; rows of one byte a pixel or
  // less, so the pixel to the left is a byte back.
  int choose(const uint8_t* row, const uint8_t* above) {
    static constexpr int kFilters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                                       PNG_FILTER_AVG, PNG_FILTER_PAETH};
    int best = PNG_FILTER_NONE;
    float best_order = 0;
    for (int type = 0; type < 5; ++type) {
      filter(type, row, above);
      uint32_t counts[256] = {};
      for (size_t i = 0; i < row_size_; ++i) ++counts[filtered_[i]];
      // The row's bits are n log n less this sum: the larger, the fewer.
      float order = 0;
      for (uint32_t count : counts) order += weights_[count];
      if (type == 0 || order > best_order) {
        best_order = order;
        best = kFilters[type];
      }
    }
    return best;
  }

 private:
  void filter(int type, const uint8_t* row, const uint8_t* above) {
    uint8_t* out = filtered_.data();
    for (size_t i = 0; i < row_size_; ++i) {
      const int a = i > 0 ? row[i - 1] : 0, b = above[i], c = i > 0 ? above[i - 1] : 0;
      int predicted = 0;
      if (type == 1) {
        predicted = a;
      } else if (type == 2) {
        predicted = b;
      } else if (type == 3) {
        predicted = (a + b) / 2;
      } else if (type == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = static_cast<uint8_t>(row[i] - predicted);
    }
  }

  size_t row_size_;
  std::vector<uint8_t> filtered_;
  std::vector<float> weights_;  // count log2 count, for each count a row can hold
};

}  // namespace

// Blocks that libpng and zlib give back are kept, by size, for the next
// image, which asks for the same sizes: a run of pages is not a run of
// calls that hand the heap back to the system and ask for it again.
class PngWriter::Memory {
 public:
  ~Memory() {
    for (Block* block : free_) std::free(block);
  }

  static png_voidp allocate(png_structp png, png_alloc_size_t size) {
    return static_cast<Memory*>(png_get_mem_ptr(png))->take(size);
  }
  static void release(png_structp png, png_voidp pointer) {
    if (pointer != nullptr) static_cast<Memory*>(png_get_mem_ptr(png))->give_back(pointer);
  }

 private:
  // Each block starts with its size, padded to keep what follows aligned.
  struct alignas(std::max_align_t) Block {
    size_t size;
  };

  void* take(size_t size) {
    for (size_t i = 0; i < free_.size(); ++i) {
      if (free_[i]->size == size) {
        Block* block = free_[i];
        free_[i] = free_.back();
        free_.pop_back();
        return block + 1;
      }
    }
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (block == nullptr) return nullptr;
    block->size = size;
    return block + 1;
  }

  void give_back(void* pointer) {
    Block* block = static_cast<Block*>(pointer) - 1;
    try {
      free_.push_back(block);
    } catch (const std::bad_alloc&) {
      std::free(block);
    }
  }

  std::vector<Block*> free_;
};

namespace {

// Everything between setjmp and a jump back is plain data or libpng's, so
// the jump skips no destructor.
// `packed` holds every row as it goes into the PNG where the image is
// held whole, else null: the rows then come one by one through `row`.
ImageOutcome encode(png_structp png, png_infop info, const ImageRows& image, const Plan& plan,
                    const uint8_t* packed, const Encoding& encoding, RowFilters* filters,
                    uint8_t* row, uint8_t* codes, Output* output) {
  if (setjmp(png_jmpbuf(png)))
    return output->failed ? ImageOutcome::kWriteFailed : ImageOutcome::kLibraryFailed;
  png_set_write_fn(png, output, write_to_target, flush_nothing);
  // Pages may be taller than libpng's default limit of a million rows.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  const PageImage& spec = image.image;
  png_set_IHDR(png, info, spec.width, spec.height, plan.depth, plan.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (plan.coded)
    png_set_PLTE(png, info, plan.palette.data(), static_cast<int>(plan.palette.size()));
  // Each row after the first narrows the filters to the one chosen for it.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters != nullptr ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
  png_set_compression_level(png, encoding.level);
  png_set_compression_mem_level(png, encoding.memory_level);
  png_set_compression_strategy(png, encoding.strategy);
  png_write_info(png, info);
  // In a grey PNG 0 is black: the ink bits go in inverted.
  if (spec.pixels == PageImage::Pixels::kInk) png_set_invert_mono(png);
  const size_t row_size = spec.row_size();
  const size_t packed_size = packed_row_size(spec, plan);
  uint32_t alike = 0;  // rows still to come that are the row in `row`
  for (uint32_t y = 0; y < spec.height; ++y) {
    const uint8_t* source = row;
    if (packed != nullptr) {
      source = packed + size_t{y} * packed_size;
      // The first row goes in under every filter, libpng choosing: it
      // keeps the row above for the others only where they were allowed
      // when the first row came.
      if (filters != nullptr && y > 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters->choose(source, source - packed_size));
    } else {
      if (alike == 0) alike = image.next_rows(row, spec.height - y);
      if (alike == 0) return ImageOutcome::kReadFailed;
      --alike;
      if (plan.coded) {
        code_row(spec, plan, source, codes, row + row_size);
        source = row + row_size;
      }
    }
    png_write_row(png, source);
  }
  png_write_end(png, info);
  return ImageOutcome::kDone;
}

}  // namespace

PngWriter::PngWriter(size_t whole_image_limit)
    : whole_image_limit_(whole_image_limit), memory_(std::make_unique<Memory>()) {}
PngWriter::~PngWriter() = default;

ImageOutcome PngWriter::write(const ImageRows& image, TargetWriter& out) {
  const PageImage& spec = image.image;
  const size_t row_size = spec.row_size();
  // One row as it comes, then the same row packed, which is never longer.
  row_.resize(row_size * 2);
  codes_.resize(spec.width);
  const uint8_t* pixels = nullptr;
  if (spec.pixels != PageImage::Pixels::kInk && row_size * spec.height <= whole_image_limit_) {
    // Left as it was: every byte is filled before it is read.
    if (pixels_.size() < row_size * spec.height) pixels_ = ByteBuffer(row_size * spec.height);
    for (uint32_t y = 0; y < spec.height;) {
      uint8_t* first = pixels_.data() + size_t{y} * row_size;
      const uint32_t alike = image.next_rows(first, spec.height - y);
      if (alike == 0) return ImageOutcome::kReadFailed;
      for (uint32_t k = 1; k < alike; ++k)
        std::memcpy(first + size_t{k} * row_size, first, row_size);
      y += alike;
    }
    pixels = pixels_.data();
  }
  const Plan plan = plan_for(spec, pixels);
  // The rows of an image held whole, packed as they go into the PNG, so
  // that the encoding can be chosen from them. They are packed in place: a
  // packed row is never longer, and each byte is written after the
  // pixels it packs were read, so no second buffer costs its pages.
  const uint8_t* packed = pixels;
  const size_t packed_size = packed_row_size(spec, plan);
  Encoding encoding = encoding_for_size(packed_size * spec.height, spec.pixels);
  if (pixels != nullptr) {
    if (plan.coded) {
      for (uint32_t y = 0; y < spec.height; ++y)
        code_row(spec, plan, pixels_.data() + size_t{y} * row_size, codes_.data(),
                 pixels_.data() + size_t{y} * packed_size);
    }
    encoding = encoding_for(packed, packed_size * spec.height, spec.pixels,
                            plan.coded && plan.colour_type == PNG_COLOR_TYPE_PALETTE);
  }
  std::unique_ptr<RowFilters> filters;
  if (encoding.row_filters) filters = std::make_unique<RowFilters>(packed_size);

  // Destroyed however encode() ends, a row that could not be had included.
  struct WriteStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStruct() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
  } write_struct;
  write_struct.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning,
                                               memory_.get(), Memory::allocate, Memory::release);
  if (write_struct.png == nullptr) return ImageOutcome::kLibraryFailed;
  write_struct.info = png_create_info_struct(write_struct.png);
  if (write_struct.info == nullptr) return ImageOutcome::kLibraryFailed;
  Output output{&out, false};
  return encode(write_struct.png, write_struct.info, image, plan, packed, encoding, filters.get(),
                row_.data(), codes_.data(), &output);
}

}  // namespace torvane
