#pragma once

// The picture behind the public C library's opaque handle, and what every
// part of the library shares: the read buffers, the bytes lent from memory,
// the reading of a picture's layout and the one guard that every entry
// point runs its work under, so that nothing but a status crosses into a
// C caller. The calls themselves are in one file for each section of
// include/torvane/torvane.h: statuses.cc, opening.cc, picture_info.cc,
// drawing.cc, converting.cc and names.cc.

#include <torvane/torvane.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/bounds.h"
#include "common/byte_io.h"
#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/status.h"
#include "draw/dat_shape.h"
#include "draw/image.h"
#include "draw/kept_page.h"
#include "draw/picture_layout.h"
#include "draw/picture_rows.h"

// The library's own names lie in torvane::api, apart from the core's and
// from those of any program that links the library statically.
namespace torvane::api {

// Pictures are read through a buffer of this size where the caller reads
// for them: large enough for few calls, small enough that drawing one
// thumbnail touches little memory.
constexpr size_t kDrawingReadBuffer = 32 * 1024;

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

}  // namespace torvane::api

struct torvane_picture {
  // Where the bytes come from: the caller's memory, its callback, or, for
  // an incremental picture, the bytes kept so far.
  std::unique_ptr<torvane::ByteSource> source;
  std::optional<torvane::KeptPage> kept;  // incremental: until it is settled
  bool incremental = false;
  bool ended = false;  // incremental: the file has ended
  int incremental_page = 0;
  uint64_t file_size = 0;
  uint64_t bytes_handed = 0;  // incremental: the file's bytes handed over, kept or not

  std::optional<torvane::SourceReader> reader;
  torvane::LayoutResult layout;
  torvane::ShapeRequest request;
  std::optional<torvane::SourceHeader> koru_beside;
  bool koru_beside_asked = false;  // the layout looked for the KORU picture beside
  uint64_t max_pixels = torvane::kDefaultPixelBudget;

  std::optional<torvane::PageRows> rows;
  std::optional<torvane::api::PageDrawing> drawing;
  uint32_t rows_left = 0;  // of the page being drawn
  int error_number = 0;
  bool read_failed = false;  // the file failed; every read says so again
  // A call failed in a way the library did not foresee: its state can no
  // longer be trusted, and every later call answers TORVANE_ERR_BAD_STATE.
  bool broken = false;
};

namespace torvane::api {

// Reads the picture's layout again from its reader, as its request and the
// KORU picture beside it now have it; a drawing in progress ends.
Status layout_picture(torvane_picture& picture);

// An incremental picture whose page has all come, or whose file has ended,
// is read from the bytes kept as a picture in memory is; its status.
Status settle(torvane_picture& picture);

// What an incremental picture's header tells before its page has come,
// read from the bytes kept where they lie.
LayoutResult header_layout(const KeptPage& kept);

// Runs `body`, turning what C++ may throw into a status: no memory for a
// failed allocation or a size no memory holds; anything else is a fault of
// the library's own, after which `picture` (where there is one) answers
// only TORVANE_ERR_BAD_STATE, since its state can no longer be trusted.
template <typename Body>
torvane_status guarded(const torvane_picture* picture, Body&& body) {
  if (picture != nullptr && picture->broken) return TORVANE_ERR_BAD_STATE;
  try {
    return static_cast<torvane_status>(body());
  } catch (const std::bad_alloc&) {
    return TORVANE_ERR_NO_MEMORY;
  } catch (const std::length_error&) {
    return TORVANE_ERR_NO_MEMORY;
  } catch (...) {
    if (picture != nullptr) {
      // Every picture is the caller's own, made by new: never const itself.
      auto* changed = const_cast<torvane_picture*>(picture);
      changed->broken = true;
      changed->drawing.reset();
    }
    return TORVANE_ERR_BAD_STATE;
  }
}

}  // namespace torvane::api
