// Opening: a picture from memory, from the caller's reads, or from bytes
// handed over a piece at a time.

#include <algorithm>
#include <memory>

#include "picture.h"

namespace torvane::api {
namespace {

// A source read through the caller's callback, never past the size told.
class CallbackSource : public ByteSource {
 public:
  CallbackSource(uint64_t size, torvane_read_at reader, void* user)
      : size_(size), read_at_(reader), user_(user) {}
  // Gives the count of bytes read, or the callback's error number negated. A count below the one
  // asked for means that the told size was reached or the callback stopped giving bytes.
  int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
    if (offset >= size_) return 0;
    // The smaller of the two is taken in 64 bits, so a large file's remainder is not cut before it
    // is compared. With 100 bytes told, a read of 32 at offset 90 becomes one of 10.
    size = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    size_t filled = 0;
    // The callback may give fewer bytes than asked: of 100 wanted, a first call giving 60 is
    // followed by one for 40, 60 bytes further on.
    while (filled < size) {
      size_t got = 0;
      const int error = read_at_(user_, offset + filled, into + filled, size - filled, &got);
      if (error != 0) return -int64_t{error};
      // A count larger than the room offered ends the read like a count of none and is not added,
      // so `filled` never passes `size`.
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

// The picture, read as far as its layout, from `source`.
Status open_source(std::unique_ptr<ByteSource> source, size_t read_buffer,
                   torvane_picture** opened) {
  auto* picture = new torvane_picture;
  // Frees the picture if anything below throws; the caller's pointer is set only after the layout,
  // and so stays null then.
  std::unique_ptr<torvane_picture> owned(picture);
  const int64_t size = source->size();
  picture->file_size = size > 0 ? static_cast<uint64_t>(size) : 0;
  picture->source = std::move(source);
  // Made on the source the picture now owns, so the move comes first. Members are destroyed in
  // reverse order, the reader before its source.
  picture->reader.emplace(*picture->source, ByteBuffer(read_buffer), SourceReader::kLentBlockSize);
  const Status status = layout_picture(*picture);
  *opened = owned.release();
  // The picture is handed over whatever this status is: a .DAT with several fitting shapes can
  // still be given one, and the caller has to close it even after a failed layout.
  return status;
}

}  // namespace
}  // namespace torvane::api

using namespace torvane;
using namespace torvane::api;

extern "C" {

// The bytes are not copied, so they must stay in place and unchanged until the picture is closed.
torvane_status torvane_open_memory(const void* bytes, size_t size, torvane_picture** picture) {
  if (picture == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  *picture = nullptr;
  if (bytes == nullptr && size > 0) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded(nullptr, [&] {
    // Gives an empty picture an address that is not null; it is static because the source keeps
    // the pointer after this call.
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
  return guarded(nullptr, [&] {
    return open_source(std::make_unique<CallbackSource>(size, read_at, user), kDrawingReadBuffer,
                       picture);
  });
}

torvane_status torvane_open_incremental(int page, torvane_picture** picture) {
  if (picture == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  *picture = nullptr;
  if (page < 1) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded(nullptr, [&] {
    auto* opened = new torvane_picture;
    opened->incremental = true;
    opened->incremental_page = page;
    opened->kept.emplace(page);
    // There is no source or reader until settle() makes them, so this status stands in for a
    // layout until then.
    opened->layout.status = Status::kMoreBytesNeeded;
    *picture = opened;
    return Status::kOk;
  });
}

torvane_status torvane_append_bytes(torvane_picture* picture, const void* bytes, size_t size) {
  if (picture == nullptr || (bytes == nullptr && size > 0)) return TORVANE_ERR_INVALID_ARGUMENT;
  if (!picture->incremental || picture->ended) return TORVANE_ERR_BAD_STATE;
  return guarded(picture, [&] {
    if (picture->kept) {
      picture->kept->take(static_cast<const uint8_t*>(bytes), size);
    } else {
      // Settled, the page has all come: the bytes are only counted.
      picture->bytes_handed += size;
    }
    // Refused, a picture needs no more bytes, whatever follows.
    const bool refused =
        picture->kept ? picture->kept->refused() : picture->layout.status == Status::kNotAPicture;
    return refused ? Status::kNotAPicture : Status::kOk;
  });
}

// Only marks the end. The bytes kept are laid out later, when settle() next runs.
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

}  // extern "C"
