#include "png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "png_encoding.h"
#include "png_plan.h"
#include "zlib_deflate.h"

namespace torvane {

namespace {

// A PNG file, as it is written here:
//
//   offset  size  what
//   0       8     the signature, 89 50 4E 47 0D 0A 1A 0A
//   8       25    IHDR: width and height (4 bytes each), bit depth, colour
//                 type, compression 0, filter 0, interlace 0
//   33      ...   PLTE, for an indexed image: 3 bytes a colour
//           ...   IDAT, one or more: the zlib stream of the rows, each row
//                 one filter-type byte and its packed pixels
//           12    IEND
//
// Each chunk is its length (4 bytes), its type (4 bytes), its data and the
// CRC-32 of type and data (4 bytes), every number big-endian.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kHeaderSize = 13;
// The most that one IDAT of a stream written as it comes holds.
constexpr size_t kStreamedChunk = 64 * 1024;

void put_big_32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

// Writes one chunk of `type` holding `size` bytes of `data`.
bool write_chunk(TargetWriter& out, const char (&type)[5], const uint8_t* data, size_t size) {
  uint8_t head[8];
  put_big_32(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  if (size > 0) crc = libdeflate_crc32(crc, data, size);
  uint8_t tail[4];
  put_big_32(tail, crc);
  return out.write(head, sizeof head) && (size == 0 || out.write(data, size)) &&
         out.write(tail, sizeof tail);
}

bool write_head(TargetWriter& out, const PageImage& spec, const PngPlan& plan) {
  uint8_t header[kHeaderSize] = {};
  put_big_32(header, spec.width);
  put_big_32(header + 4, spec.height);
  header[8] = static_cast<uint8_t>(plan.depth);
  header[9] = static_cast<uint8_t>(plan.colour_type);
  if (!out.write(kSignature, sizeof kSignature) || !write_chunk(out, "IHDR", header, kHeaderSize))
    return false;
  if (plan.colour_type != kPngIndexed) return true;
  std::vector<uint8_t> palette;
  for (const Colour& colour : plan.palette)
    palette.insert(palette.end(), {colour.red, colour.green, colour.blue});
  return write_chunk(out, "PLTE", palette.data(), palette.size());
}

// In a grey PNG 0 is black, where a set ink bit is: ink goes in inverted.
void invert(uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// zlib's memory, from the writer's: kept from one image for the next.
voidpf allocate_for_zlib(voidpf memory, uInt items, uInt size);
void release_for_zlib(voidpf memory, voidpf pointer);

}  // namespace

// The compressors, one a libdeflate level, and the blocks that zlib gives
// back, by size, kept for the next image, which asks for the same: a run
// of pages is not a run of calls that hand the heap back to the system
// and ask for it again.
class PngWriter::Memory {
 public:
  ~Memory() {
    for (libdeflate_compressor* compressor : compressors_)
      if (compressor != nullptr) libdeflate_free_compressor(compressor);
    for (Block* block : free_) std::free(block);
  }

  libdeflate_compressor* compressor(int level) {
    if (level < 0 || level >= static_cast<int>(std::size(compressors_))) return nullptr;
    if (compressors_[level] == nullptr) compressors_[level] = libdeflate_alloc_compressor(level);
    return compressors_[level];
  }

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

 private:
  // Each block starts with its size, padded to keep what follows aligned.
  struct alignas(std::max_align_t) Block {
    size_t size;
  };

  libdeflate_compressor* compressors_[13] = {};
  std::vector<Block*> free_;
};

namespace {

voidpf allocate_for_zlib(voidpf memory, uInt items, uInt size) {
  return static_cast<PngWriter::Memory*>(memory)->take(size_t{items} * size);
}

void release_for_zlib(voidpf memory, voidpf pointer) {
  if (pointer != nullptr) static_cast<PngWriter::Memory*>(memory)->give_back(pointer);
}

// A zlib stream written as IDAT chunks as it comes.
class StreamedImageData {
 public:
  StreamedImageData(PngWriter::Memory& memory, TargetWriter& out) : out_(out) {
    stream_.zalloc = allocate_for_zlib;
    stream_.zfree = release_for_zlib;
    stream_.opaque = &memory;
  }
  ~StreamedImageData() {
    if (started_) zlib_deflate_end(&stream_);
  }
  StreamedImageData(const StreamedImageData&) = delete;
  StreamedImageData& operator=(const StreamedImageData&) = delete;

  bool start(const Encoding& encoding) {
    started_ = zlib_deflate_init(&stream_, encoding.level, 15, encoding.memory_level,
                                 encoding.strategy) == Z_OK;
    return started_;
  }

  // Compresses `size` bytes, or with `last` ends the stream after them.
  ImageOutcome add(const uint8_t* bytes, size_t size, bool last) {
    stream_.next_in = const_cast<uint8_t*>(bytes);
    stream_.avail_in = static_cast<uInt>(size);
    for (;;) {
      stream_.next_out = chunk_ + filled_;
      stream_.avail_out = static_cast<uInt>(kStreamedChunk - filled_);
      const int result = zlib_deflate(&stream_, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) return ImageOutcome::kLibraryFailed;
      filled_ = kStreamedChunk - stream_.avail_out;
      if (filled_ == kStreamedChunk || (last && result == Z_STREAM_END && filled_ > 0)) {
        if (!write_chunk(out_, "IDAT", chunk_, filled_)) return ImageOutcome::kWriteFailed;
        filled_ = 0;
      }
      if (last ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out > 0)
        return ImageOutcome::kDone;
    }
  }

 private:
  TargetWriter& out_;
  z_stream stream_{};
  bool started_ = false;
  uint8_t chunk_[kStreamedChunk];
  size_t filled_ = 0;
};

// Lays out `height` packed rows of `packed_size` bytes, one after another
// in `rows`, as the PNG holds them, in `out`: each after its filter type,
// as `way` says. `out` may be `rows` itself, with room for the filter
// types, where the rows go in as they are: the last row goes first, so
// that no row is written over before it is moved. `first` is the number of
// the first row in `rows`, which is filtered from the row before it, in
// `rows` too, where there is one.
void lay_out_rows(const uint8_t* rows, size_t packed_size, uint32_t first, uint32_t height,
                  RowWay way, uint8_t* out) {
  RowFilters filters(way == RowWay::kChosen ? packed_size : 0);
  for (uint32_t y = first + height; y-- > first;) {
    const uint8_t* row = rows + size_t{y - first} * packed_size;
    const uint8_t* above = y > 0 ? row - packed_size : nullptr;
    uint8_t* to = out + size_t{y - first} * (packed_size + 1);
    int type = 0;
    if (way == RowWay::kChosen && above != nullptr) {
      type = filters.choose(row, above, to + 1);
    } else if (way == RowWay::kSub) {
      type = 1;
      RowFilters::filter(type, row, above, packed_size, to + 1);
    } else {
      std::memmove(to + 1, row, packed_size);
    }
    to[0] = static_cast<uint8_t>(type);
  }
}

// The way of laying out `height` packed rows of `packed_size` bytes,
// `rows`, whose stretches compress smallest at a fast level: four
// stretches of rows, spread over the page, each laid out each way, in
// `buffer`. A trial of the whole page both ways took a tenth of a large
// page's time.
struct Trial {
  RowWay way = RowWay::kAsTheyAre;
  bool dense = false;  // that way left more than kDenseTrial of the stretches' bytes
};
Trial way_by_trial(PngWriter::Memory& memory, const uint8_t* rows, size_t packed_size,
                   uint32_t height, ByteBuffer& buffer) {
  libdeflate_compressor* trial = memory.compressor(kTrialLibdeflateLevel);
  if (trial == nullptr) return {};
  // Four stretches, each in the middle of its quarter of the rows; the
  // whole page where the quarters are no larger than a stretch.
  const uint32_t stretches = height >= 4 ? 4 : 1;
  const uint32_t spacing = height / stretches;
  const uint32_t stretch_rows = std::max<uint32_t>(
      1, std::min<uint32_t>(spacing, static_cast<uint32_t>(kTrialStretch / (packed_size + 1))));
  const size_t stretch_size = size_t{stretch_rows} * (packed_size + 1);
  const size_t laid_size = stretch_size * stretches;
  const size_t bound = libdeflate_zlib_compress_bound(trial, laid_size);
  if (buffer.size() < laid_size + bound) buffer = ByteBuffer(laid_size + bound);
  Trial best;
  size_t best_size = 0;
  for (RowWay way : {RowWay::kAsTheyAre, RowWay::kChosen, RowWay::kSub}) {
    for (uint32_t k = 0; k < stretches; ++k) {
      const uint32_t first = spacing * k + (spacing - stretch_rows) / 2;
      lay_out_rows(rows + size_t{first} * packed_size, packed_size, first, stretch_rows, way,
                   buffer.data() + stretch_size * k);
    }
    const size_t size = libdeflate_zlib_compress(trial, buffer.data(), laid_size,
                                                 buffer.data() + laid_size, bound);
    if (size != 0 && (best_size == 0 || size < best_size)) {
      best_size = size;
      best.way = way;
    }
  }
  best.dense = static_cast<double>(best_size) > kDenseTrial * static_cast<double>(laid_size);
  return best;
}

}  // namespace

PngWriter::PngWriter(size_t whole_image_limit)
    : whole_image_limit_(whole_image_limit), memory_(std::make_unique<Memory>()) {}
PngWriter::~PngWriter() = default;

ImageOutcome PngWriter::write(const ImageRows& image, TargetWriter& out) {
  const PageImage& spec = image.image;
  const size_t row_size = spec.row_size();
  const bool ink = spec.pixels == PageImage::Pixels::kInk;
  if (row_size * spec.height <= whole_image_limit_) return write_whole(image, out);

  // Too large to hold: each row coded, packed and compressed as it comes.
  const PngPlan plan = plan_for(spec, nullptr);
  const size_t packed_size = packed_row_size(spec, plan);
  // One row as it comes, then its filter type and the row packed.
  row_.resize(row_size + 1 + packed_size);
  codes_.resize(spec.width);
  if (!write_head(out, spec, plan)) return ImageOutcome::kWriteFailed;
  auto stream = std::make_unique<StreamedImageData>(*memory_, out);
  if (!stream->start(encoding_for_size(packed_size * spec.height, spec.pixels)))
    return ImageOutcome::kLibraryFailed;
  uint8_t* const filtered = row_.data() + row_size;
  filtered[0] = 0;  // no filter
  uint32_t alike = 0;  // rows still to come that are the row in `row_`
  for (uint32_t y = 0; y < spec.height; ++y) {
    if (alike == 0) {
      alike = image.next_rows(row_.data(), spec.height - y);
      if (alike == 0) return ImageOutcome::kReadFailed;
      if (plan.coded) {
        code_row(spec, plan, row_.data(), codes_.data(), filtered + 1);
      } else {
        std::memcpy(filtered + 1, row_.data(), packed_size);
        if (ink) invert(filtered + 1, packed_size);
      }
    }
    --alike;
    const ImageOutcome added = stream->add(filtered, packed_size + 1, y + 1 == spec.height);
    if (added != ImageOutcome::kDone) return added;
  }
  if (spec.height == 0) {
    const ImageOutcome added = stream->add(nullptr, 0, true);
    if (added != ImageOutcome::kDone) return added;
  }
  return write_chunk(out, "IEND", nullptr, 0) ? ImageOutcome::kDone : ImageOutcome::kWriteFailed;
}

ImageOutcome PngWriter::write_whole(const ImageRows& image, TargetWriter& out) {
  const PageImage& spec = image.image;
  const size_t row_size = spec.row_size();
  const bool ink = spec.pixels == PageImage::Pixels::kInk;
  // Room for the rows as they come, and for each with its filter type
  // byte; left as it was: every byte is filled before it is read.
  const size_t room = (row_size + 1) * spec.height;
  if (pixels_.size() < room) pixels_ = ByteBuffer(room);
  // Which rows are the row above again, as a page of upright bands is
  // throughout: their colours are not counted again, nor are they packed.
  repeats_.assign(spec.height, 0);
  for (uint32_t y = 0; y < spec.height;) {
    uint8_t* first = pixels_.data() + size_t{y} * row_size;
    const uint32_t alike = image.next_rows(first, spec.height - y);
    if (alike == 0) return ImageOutcome::kReadFailed;
    if (y > 0) repeats_[y] = std::memcmp(first - row_size, first, row_size) == 0;
    for (uint32_t k = 1; k < alike; ++k) {
      std::memcpy(first + size_t{k} * row_size, first, row_size);
      repeats_[y + k] = 1;
    }
    y += alike;
  }
  const PngPlan plan = plan_for(spec, ink ? nullptr : pixels_.data(), repeats_.data());
  // The rows packed as they go into the PNG, so that the encoding can be
  // chosen from them. They are packed in place: a packed row is never
  // longer, and each byte is written after the pixels it packs were read.
  const size_t packed_size = packed_row_size(spec, plan);
  codes_.resize(spec.width);
  if (plan.coded) {
    for (uint32_t y = 0; y < spec.height; ++y) {
      uint8_t* packed = pixels_.data() + size_t{y} * packed_size;
      if (repeats_[y] != 0)
        std::memcpy(packed, packed - packed_size, packed_size);
      else
        code_row(spec, plan, pixels_.data() + size_t{y} * row_size, codes_.data(), packed);
    }
  }
  if (ink) invert(pixels_.data(), packed_size * spec.height);
  const size_t rows_size = (packed_size + 1) * spec.height;
  // Where filters may pay, the way that a trial finds smallest; the rows
  // filtered go into a buffer of their own, as they are read from the
  // packed rows above them.
  Encoding encoding = encoding_for(pixels_.data(), packed_size * spec.height, spec.pixels,
                                   plan.coded && plan.colour_type == kPngIndexed);
  Trial trial;
  if (encoding.row_filters) {
    trial = way_by_trial(*memory_, pixels_.data(), packed_size, spec.height, trial_);
    if (trial.dense) encoding.level = kDenseLibdeflateLevel;
  }
  const RowWay way = trial.way;
  const uint8_t* rows = pixels_.data();
  if (way != RowWay::kAsTheyAre) {
    if (filtered_.size() < rows_size) filtered_ = ByteBuffer(rows_size);
    lay_out_rows(pixels_.data(), packed_size, 0, spec.height, way, filtered_.data());
    rows = filtered_.data();
  } else {
    lay_out_rows(pixels_.data(), packed_size, 0, spec.height, way, pixels_.data());
  }

  if (!write_head(out, spec, plan)) return ImageOutcome::kWriteFailed;
  if (encoding.deflater == Encoding::Deflater::kZlib) {
    auto stream = std::make_unique<StreamedImageData>(*memory_, out);
    if (!stream->start(encoding)) return ImageOutcome::kLibraryFailed;
    const ImageOutcome added = stream->add(rows, rows_size, true);
    if (added != ImageOutcome::kDone) return added;
  } else {
    // Each level asked for into its own half of the buffer; the smaller
    // stream is written.
    const int levels[2] = {encoding.level, encoding.second_level};
    size_t bound = 0;
    for (int level : levels) {
      libdeflate_compressor* compressor = level < 0 ? nullptr : memory_->compressor(level);
      if (compressor != nullptr)
        bound = std::max(bound, libdeflate_zlib_compress_bound(compressor, rows_size));
    }
    if (compressed_.size() < 2 * bound) compressed_ = ByteBuffer(2 * bound);
    size_t best_size = 0;
    const uint8_t* best = nullptr;
    for (int k = 0; k < 2; ++k) {
      if (levels[k] < 0) continue;
      libdeflate_compressor* compressor = memory_->compressor(levels[k]);
      if (compressor == nullptr) return ImageOutcome::kLibraryFailed;
      uint8_t* into = compressed_.data() + bound * k;
      const size_t size = libdeflate_zlib_compress(compressor, rows, rows_size, into, bound);
      if (size == 0) return ImageOutcome::kLibraryFailed;
      if (best == nullptr || size < best_size) {
        best = into;
        best_size = size;
      }
    }
    if (!write_chunk(out, "IDAT", best, best_size)) return ImageOutcome::kWriteFailed;
  }
  return write_chunk(out, "IEND", nullptr, 0) ? ImageOutcome::kDone : ImageOutcome::kWriteFailed;
}

}  // namespace torvane
