#pragma once

// What both glycin loaders (protocols 1+ and 2+) do with a picture's
// bytes, apart from D-Bus and GIO, so that the fuzzer reaches it where
// glycin is not: Init's reading of the stream it is handed, and Frame's
// sizing and drawing of a page, scaled down where glycin asks.
//
// The stream is read only as far as what decides: its first bytes where
// they are no KORU picture, else up to the end of the furthest page. An
// appended tail, or a stream with no end, is never read past that; and a
// stream that stops giving bytes without ending (a FIFO whose writer
// waits) is given up after a wait.

#include <torvane/torvane.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvane::glycin {

// How long the reading waits for the next bytes of a stream that has not
// ended, in milliseconds. glycin's own limit on a whole load is a minute;
// a picture on any disk comes far faster than this.
constexpr int kWaitForBytesMs = 10000;

// Which of glycin's errors of a loader (its RemoteError) a failure is;
// glycin words each for the viewer.
enum class Failure { kNone, kLoading, kUnsupportedFormat, kOutOfMemory, kNoMoreFrames };

struct Outcome {
  Failure failure = Failure::kNone;
  std::string message;  // in English, as torvane-png says it
  bool ok() const { return failure == Failure::kNone; }
};

// A KORU picture whose page 1 has a size, over the bytes read for it.
// Owns both; moving it is not needed, so it is neither copied nor moved.
class LoadedPicture {
 public:
  LoadedPicture() = default;
  LoadedPicture(const LoadedPicture&) = delete;
  LoadedPicture& operator=(const LoadedPicture&) = delete;
  ~LoadedPicture() { clear(); }
  void clear();

  bool loaded() const { return picture_ != nullptr; }
  torvane_picture* picture() const { return picture_; }
  const torvane_info& info() const { return info_; }
  uint64_t max_pixels() const { return max_pixels_; }
  // The bytes kept: those that decide and that every page is drawn from.
  size_t kept_bytes() const { return bytes_.size(); }

 private:
  friend Outcome load_picture(int fd, LoadedPicture* loaded, uint64_t max_pixels, int wait_ms);
  std::vector<unsigned char> bytes_;  // what picture_ is opened over
  torvane_picture* picture_ = nullptr;
  torvane_info info_{};
  uint64_t max_pixels_ = TORVANE_DEFAULT_MAX_PIXELS;
};

// Reads the picture that `fd` streams as far as decides and fills
// `*loaded` where it is a KORU picture whose page 1 can be drawn at some
// size; a page over `max_pixels` at full size may still be drawn scaled
// down. Leaves `*loaded` empty on failure, and `fd` open in every case.
Outcome load_picture(int fd, LoadedPicture* loaded,
                     uint64_t max_pixels = TORVANE_DEFAULT_MAX_PIXELS,
                     int wait_ms = kWaitForBytesMs);

// The size to draw `page` at within `most_width` x `most_height` (0: no
// bound), keeping its shape and scaling down only, by the library's area
// averaging: `*longest_side` for the library (0 is full size) and the
// image's size. A full-size or scaled image over the pixel limit fails.
Outcome frame_size(const LoadedPicture& loaded, int page, uint32_t most_width,
                   uint32_t most_height, int* longest_side, int* width, int* height);

// Draws `page` at `longest_side` into `pixels`, rows `stride` bytes apart,
// three bytes a pixel, red first, in torvane-png's colours.
Outcome draw_page(const LoadedPicture& loaded, int page, int longest_side, unsigned char* pixels,
                  size_t stride);

}  // namespace torvane::glycin
