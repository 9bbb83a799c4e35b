/*
 * Loads a KORU picture from a file descriptor and draws its first page, turning library statuses
 * into glycin's failures with a message. load_shown_page feeds the stream to an incremental
 * torvane_picture, then checks its kind and page size before handing it over in ShownPage.
 * draw_shown_page needs a ShownPage so filled, and the caller closes the picture after the last
 * draw.
 */
#include "shown_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "messages/messages.h"

namespace torvane::glycin {

namespace {

Outcome fail(Failure failure, std::string message) { return {failure, std::move(message)}; }

// Why page 1 of the picture cannot be drawn, as torvane-png says it.
std::string problem_of(torvane_picture* picture, torvane_status status) {
  torvane_info info{};
  torvane_get_info(picture, &info);
  // picture_problem_text is given no page number, so this status, whose text names the page, is
  // worded here.
  if (status == TORVANE_ERR_PAGE_PAST_END) return page_past_end_text(kShownPage);
  return picture_problem_text(status, info, torvane_error_number(picture));
}

// The picture that `fd` streams, read to its end. Returns the library's
// status; a read that fails is TORVANE_ERR_READ with errno in `*read_errno`.
torvane_status read_picture(int fd, torvane_picture* picture, int* read_errno) {
  // glycin's end of the stream may have made it non-blocking; the loader
  // has nothing else to do while it waits.
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1 && (flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // One static buffer keeps 65536 bytes off the stack, but all calls share it, so only one load
  // may run at a time.
  static unsigned char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) return torvane_end_bytes(picture);
    if (got < 0) {
      if (errno == EINTR) continue;
      *read_errno = errno;
      return TORVANE_ERR_READ;
    }
    const torvane_status taken = torvane_append_bytes(picture, buffer, static_cast<size_t>(got));
    // TORVANE_ERR_MORE_BYTES is the normal answer while the picture is incomplete; any other
    // status but OK ends the reading early.
    if (taken != TORVANE_OK && taken != TORVANE_ERR_MORE_BYTES) return taken;
  }
}

}  // namespace

// A picture still held in *shown is overwritten, not closed, so the caller must close it first.
Outcome load_shown_page(int fd, ShownPage* shown, uint64_t max_pixels) {
  *shown = ShownPage{};
  torvane_picture* picture = nullptr;
  torvane_status status = torvane_open_incremental(kShownPage, &picture);
  if (status == TORVANE_OK) status = torvane_set_max_pixels(picture, max_pixels);
  int read_errno = 0;
  if (status == TORVANE_OK) status = read_picture(fd, picture, &read_errno);
  if (status == TORVANE_ERR_READ) {
    torvane_close(picture);
    return fail(Failure::kLoading,
                std::string("reading the picture failed: ") + std::strerror(read_errno));
  }
  // An open that gave no picture ends here whatever its status, so the code below can rely on
  // having one.
  if (status == TORVANE_ERR_NO_MEMORY || picture == nullptr) {
    torvane_close(picture);
    return fail(Failure::kOutOfMemory, "not enough memory to load the picture");
  }
  torvane_info info{};
  if (status == TORVANE_OK) status = torvane_get_info(picture, &info);
  // A picture of another kind, such as a .DAT, may open without error, yet this loader takes KORU
  // only.
  if (status == TORVANE_OK && info.kind != TORVANE_KORU) status = TORVANE_ERR_NOT_KORU;
  if (status == TORVANE_ERR_NOT_A_PICTURE || status == TORVANE_ERR_NOT_KORU) {
    torvane_close(picture);
    return fail(Failure::kUnsupportedFormat, "not a KORU picture");
  }
  int width = 0, height = 0;
  if (status == TORVANE_OK) status = torvane_page_size(picture, kShownPage, 0, &width, &height);
  if (status == TORVANE_ERR_OVER_PIXEL_LIMIT) {
    torvane_close(picture);
    return fail(Failure::kLoading,
                over_pixel_limit_text(kShownPage, width, height, max_pixels));
  }
  if (status != TORVANE_OK) {
    // problem_of asks the picture for its facts, so the message is made before torvane_close.
    std::string message = problem_of(picture, status);
    torvane_close(picture);
    return fail(Failure::kLoading, std::move(message));
  }
  shown->picture = picture;
  shown->width = width;
  shown->height = height;
  shown->info = info;
  return {};
}

Outcome draw_shown_page(const ShownPage& shown, unsigned char* pixels, size_t stride) {
  const torvane_status status =
      torvane_draw_page_rgb(shown.picture, kShownPage, 0, pixels, stride);
  if (status == TORVANE_OK) return {};
  if (status == TORVANE_ERR_NO_MEMORY)
    return fail(Failure::kOutOfMemory, "not enough memory to draw the picture");
  return fail(Failure::kLoading, problem_of(shown.picture, status));
}

}  // namespace torvane::glycin
