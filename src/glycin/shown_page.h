#pragma once

// What the glycin loader does with a picture's bytes, apart from D-Bus and
// GIO, so that its fuzzer reaches it where glycin is not: Init's reading of
// the stream it is handed and the sizing of page 1, and Frame's drawing of
// it. Protocol 1+ has no way to ask for another page, so page 1 is the
// picture.

#include <torvane/torvane.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace torvane::glycin {

constexpr int kShownPage = 1;

// Which of glycin's errors of a loader (its RemoteError) a failure is;
// glycin words each for the viewer.
enum class Failure { kNone, kLoading, kUnsupportedFormat, kOutOfMemory };

struct Outcome {
  Failure failure = Failure::kNone;
  std::string message;  // in English, as torvane-png says it
  bool ok() const { return failure == Failure::kNone; }
};

// Page 1 of a picture that can be drawn, its picture owned by whoever
// loaded it (torvane_close).
struct ShownPage {
  torvane_picture* picture = nullptr;
  int width = 0, height = 0;
  torvane_info info{};
};

// Reads the picture that `fd` streams to its end; the C library keeps only
// the bytes that page 1 is drawn from, and refuses a page over `max_pixels`
// before any image is made. Fills `*shown` where page 1 can be drawn, and
// leaves it empty otherwise. Leaves `fd` open.
Outcome load_shown_page(int fd, ShownPage* shown,
                        uint64_t max_pixels = TORVANE_DEFAULT_MAX_PIXELS);

// Draws page 1 of `shown` at full size into `pixels`, rows `stride` bytes
// apart, three bytes a pixel, red first, in torvane-png's colours.
Outcome draw_shown_page(const ShownPage& shown, unsigned char* pixels, size_t stride);

}  // namespace torvane::glycin
