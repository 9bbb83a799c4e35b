// libFuzzer harness for the glycin loaders' handling of a picture's bytes
// (src/glycin/loaded_picture.h), without D-Bus: the input is one file,
// streamed to Init's reading through a pipe, as glycin hands it over,
// non-blocking where the input's last byte says, and page 1 then drawn as
// Frame draws it. It checks that a page loaded and drawn has the size and
// pixels that the library draws from the whole file in memory; that only
// what is no KORU picture is called an unsupported format; that no more
// bytes are kept than the file holds; and that every failure says why.
//
// Page 1 is loaded under a budget of 2^22 pixels, rather than the loader's
// own limit, so that a page that is slow only for its many pixels is no
// finding.

#include <fcntl.h>
#include <sys/mman.h>
#include <torvane/torvane.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "glycin/loaded_picture.h"

namespace torvane {
namespace {

constexpr uint64_t kPixelBudget = uint64_t{1} << 22;
constexpr int kPage = 1;
// What a pipe holds before its writer waits; a larger input goes through
// a memfd, which holds any size.
constexpr size_t kPipeBytes = 1 << 16;

// A descriptor that streams the input from its start: the read end of a
// pipe, or a memfd.
int stream_of(const uint8_t* data, size_t size, bool non_blocking) {
  int ends[2];
  if (size <= kPipeBytes && pipe2(ends, O_CLOEXEC) == 0) {
    size_t written = 0;
    while (written < size) {
      const ssize_t count = write(ends[1], data + written, size - written);
      if (count <= 0) fail("the pipe took no bytes");
      written += static_cast<size_t>(count);
    }
    close(ends[1]);
    if (non_blocking) fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    return ends[0];
  }
  const int memfd = memfd_create("glycin-fuzz", MFD_CLOEXEC);
  if (memfd < 0 || write(memfd, data, size) != static_cast<ssize_t>(size) ||
      lseek(memfd, 0, SEEK_SET) != 0)
    fail("no memfd for the input");
  return memfd;
}

struct Drawn {
  bool ok = false;
  int width = 0, height = 0;
  torvane_info info{};
  std::vector<uint8_t> rgb;
};

// Page 1 as the library draws it from the whole file.
Drawn drawn_from_memory(const uint8_t* data, size_t size) {
  Drawn drawn;
  torvane_picture* picture = nullptr;
  torvane_open_memory(data, size, &picture);
  torvane_set_max_pixels(picture, kPixelBudget);
  torvane_get_info(picture, &drawn.info);
  if (torvane_page_size(picture, kPage, 0, &drawn.width, &drawn.height) ==
      TORVANE_OK) {
    const size_t stride = static_cast<size_t>(drawn.width) * 3;
    drawn.rgb.resize(stride * static_cast<size_t>(drawn.height));
    drawn.ok = torvane_draw_page_rgb(picture, kPage, 0, drawn.rgb.data(), stride) ==
               TORVANE_OK;
  }
  torvane_close(picture);
  return drawn;
}

}  // namespace
}  // namespace torvane

using namespace torvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool non_blocking = size > 0 && (data[size - 1] & 1) != 0;
  const int fd = stream_of(data, size, non_blocking);
  glycin::LoadedPicture loaded;
  const glycin::Outcome outcome = glycin::load_picture(fd, &loaded, kPixelBudget);
  close(fd);

  const Drawn whole = drawn_from_memory(data, size);
  if (!outcome.ok()) {
    if (loaded.loaded()) fail("a failed load kept its picture");
    if (outcome.message.empty()) fail("a failed load without its reason");
    if (outcome.failure == glycin::Failure::kUnsupportedFormat && whole.info.kind == TORVANE_KORU)
      fail("a KORU picture called an unsupported format");
    return 0;
  }
  if (loaded.kept_bytes() > size) fail("kept more bytes than the file holds");
  if (loaded.info().kind != TORVANE_KORU) fail("loaded what is no KORU picture");
  if (loaded.info().pages != whole.info.pages || loaded.info().colours != whole.info.colours)
    fail("the facts differ from the whole file's");

  int longest_side = 0, width = 0, height = 0;
  const glycin::Outcome sized =
      glycin::frame_size(loaded, kPage, 0, 0, &longest_side, &width, &height);
  if (!sized.ok() && whole.ok) fail("page 1 sized from one side only");
  if (!sized.ok()) return 0;
  if (width != whole.width || height != whole.height) fail("page 1 of another size");
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> frame(stride * static_cast<size_t>(height));
  const glycin::Outcome drawn = glycin::draw_page(loaded, kPage, 0, frame.data(), stride);
  if (drawn.ok() != whole.ok) fail("page 1 drawn from one side only");
  if (!drawn.ok() && drawn.message.empty()) fail("a failed frame without its reason");
  if (drawn.ok() && frame != whole.rgb) fail("page 1's pixels are not the library's");
  return 0;
}
