#include "png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "png_encoding.h"
#include "png_plan.h"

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
ImageOutcome encode(png_structp png, png_infop info, const ImageRows& image, const PngPlan& plan,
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
  const PngPlan plan = plan_for(spec, pixels);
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
