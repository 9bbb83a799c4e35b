#include "loaded_picture.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "messages/messages.h"

namespace torvane::glycin {

namespace {

constexpr size_t kReadPiece = size_t{1} << 16;

Outcome fail(Failure failure, std::string message) { return {failure, std::move(message)}; }

// Why `page` of the picture cannot be drawn, as torvane-png says it.
std::string problem_of(const torvane_picture* picture, torvane_status status, int page) {
  if (status == TORVANE_ERR_PAGE_PAST_END) return page_past_end_text(page);
  torvane_info info{};
  torvane_get_info(picture, &info);
  return picture_problem_text(status, info, torvane_error_number(picture));
}

Outcome failure_of(const torvane_picture* picture, torvane_status status, int page) {
  if (status == TORVANE_ERR_NO_MEMORY)
    return fail(Failure::kOutOfMemory, "not enough memory to load the picture");
  if (status == TORVANE_ERR_NOT_A_PICTURE || status == TORVANE_ERR_NOT_KORU)
    return fail(Failure::kUnsupportedFormat, "not a KORU picture");
  return fail(Failure::kLoading, problem_of(picture, status, page));
}

// A picture handed the stream a piece at a time, which tells when the
// bytes that one page is drawn from have all come. Its pixel limit is off:
// it only decides when to stop reading, and draws nothing.
class Decider {
 public:
  ~Decider() { torvane_close(picture_); }

  torvane_status open(int page) {
    torvane_close(picture_);
    picture_ = nullptr;
    page_ = page;
    torvane_status status = torvane_open_incremental(page, &picture_);
    if (status == TORVANE_OK) status = torvane_set_max_pixels(picture_, 0);
    return status;
  }
  torvane_status take(const unsigned char* bytes, size_t size) {
    const torvane_status status = torvane_append_bytes(picture_, bytes, size);
    return status == TORVANE_ERR_MORE_BYTES ? TORVANE_OK : status;
  }
  // TORVANE_ERR_MORE_BYTES until what decides the page has come: the
  // header, where it is no KORU picture, else every byte of the page.
  torvane_status settled() {
    torvane_info info{};
    const torvane_status header = torvane_get_info(picture_, &info);
    if (header == TORVANE_ERR_MORE_BYTES) return header;
    if (info.kind != TORVANE_KORU) return TORVANE_ERR_NOT_KORU;
    torvane_image image{};
    return torvane_start_page(picture_, page_, nullptr, &image);
  }
  int pages() const {
    torvane_info info{};
    torvane_get_info(picture_, &info);
    return info.pages;
  }
  int page() const { return page_; }
  const torvane_picture* picture() const { return picture_; }

 private:
  torvane_picture* picture_ = nullptr;
  int page_ = 1;
};

// Waits for `fd` to have bytes or to end: 1, or 0 after `wait_ms`, or -1.
int wait_for_bytes(int fd, int wait_ms) {
  pollfd readable = {fd, POLLIN, 0};
  int ready;
  do ready = poll(&readable, 1, wait_ms);
  while (ready < 0 && errno == EINTR);
  return ready;
}

}  // namespace

void LoadedPicture::clear() {
  torvane_close(picture_);
  picture_ = nullptr;
  bytes_.clear();
  bytes_.shrink_to_fit();
  info_ = torvane_info{};
}

Outcome load_picture(int fd, LoadedPicture* loaded, uint64_t max_pixels, int wait_ms) try {
  loaded->clear();
  loaded->max_pixels_ = max_pixels;
  std::vector<unsigned char>& bytes = loaded->bytes_;
  // Page 1 decides first; then, of a picture of several pages, the last,
  // since the pages lie a fixed stride apart and the furthest from the
  // start is the first or the last.
  Decider decider;
  torvane_status status = decider.open(1);
  while (status == TORVANE_OK) {
    const int ready = wait_for_bytes(fd, wait_ms);
    if (ready == 0) {
      loaded->clear();
      return fail(Failure::kLoading, "the picture stopped coming: no byte came for " +
                                         std::to_string(wait_ms / 1000) + " s");
    }
    const size_t had = bytes.size();
    bytes.resize(had + kReadPiece);
    const ssize_t got = ready < 0 ? -1 : read(fd, bytes.data() + had, kReadPiece);
    bytes.resize(had + size_t(std::max<ssize_t>(got, 0)));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      const int error = errno;
      loaded->clear();
      return fail(Failure::kLoading, std::string("reading the picture failed: ") + std::strerror(error));
    }
    if (got == 0) break;
    status = decider.take(bytes.data() + had, size_t(got));
    if (status != TORVANE_OK) break;
    status = decider.settled();
    if (status == TORVANE_OK && decider.page() == 1 && decider.pages() > 1) {
      // Handed what came so far, the last page may be settled at once.
      status = decider.open(decider.pages());
      if (status == TORVANE_OK) status = decider.take(bytes.data(), bytes.size());
      if (status == TORVANE_OK) status = decider.settled();
      if (status == TORVANE_OK) break;
    } else if (status == TORVANE_OK) {
      break;
    }
    if (status == TORVANE_ERR_MORE_BYTES) status = TORVANE_OK;
  }
  if (status == TORVANE_ERR_NOT_KORU || status == TORVANE_ERR_NO_MEMORY) {
    loaded->clear();
    return failure_of(decider.picture(), status, decider.page());
  }
  // What came decides: the whole file where it ended, else every byte of
  // every page. Read from memory, it tells as the whole file would.
  bytes.shrink_to_fit();
  torvane_picture* picture = nullptr;
  status = torvane_open_memory(bytes.data(), bytes.size(), &picture);
  loaded->picture_ = picture;
  if (picture == nullptr) {
    loaded->clear();
    return fail(Failure::kOutOfMemory, "not enough memory to load the picture");
  }
  torvane_set_max_pixels(picture, max_pixels);
  if (status == TORVANE_OK) status = torvane_get_info(picture, &loaded->info_);
  if (status == TORVANE_OK && loaded->info_.kind != TORVANE_KORU) status = TORVANE_ERR_NOT_KORU;
  int width = 0, height = 0;
  if (status == TORVANE_OK) status = torvane_page_size(picture, 1, 0, &width, &height);
  if (status != TORVANE_OK && status != TORVANE_ERR_OVER_PIXEL_LIMIT) {
    Outcome failed = failure_of(picture, status, 1);
    loaded->clear();
    return failed;
  }
  return {};
} catch (const std::bad_alloc&) {
  loaded->clear();
  return fail(Failure::kOutOfMemory, "not enough memory to load the picture");
}

Outcome frame_size(const LoadedPicture& loaded, int page, uint32_t most_width,
                   uint32_t most_height, int* longest_side, int* width, int* height) {
  torvane_picture* picture = loaded.picture();
  *longest_side = 0;
  int full_width = 0, full_height = 0;
  torvane_status status = torvane_page_size(picture, page, 0, &full_width, &full_height);
  const bool bounded = (most_width > 0 && uint32_t(full_width) > most_width) ||
                       (most_height > 0 && uint32_t(full_height) > most_height);
  if (bounded && (status == TORVANE_OK || status == TORVANE_ERR_OVER_PIXEL_LIMIT)) {
    // The largest longer side that fits both bounds, shape kept. The
    // library rounds the shorter side, which may cross a bound by one or
    // stay under it, so the sides around the exact fit are tried, from
    // above, against the sizes the library tells.
    const int full_longer = std::max(full_width, full_height);
    const double fit =
        std::min(most_width > 0 ? double(most_width) / full_width : 1.0,
                 most_height > 0 ? double(most_height) / full_height : 1.0);
    int side = std::clamp(int(full_longer * fit) + 2, 1, full_longer - 1);
    for (;; --side) {
      status = torvane_page_size(picture, page, side, width, height);
      const bool fits = (most_width == 0 || uint32_t(*width) <= most_width) &&
                        (most_height == 0 || uint32_t(*height) <= most_height);
      if (fits || side == 1) break;
    }
    *longest_side = side;
  } else {
    *width = full_width;
    *height = full_height;
  }
  if (status == TORVANE_OK) return {};
  if (status == TORVANE_ERR_OVER_PIXEL_LIMIT)
    return fail(Failure::kLoading, over_pixel_limit_text(picture, page, *width, *height));
  return failure_of(picture, status, page);
}

Outcome draw_page(const LoadedPicture& loaded, int page, int longest_side, unsigned char* pixels,
                  size_t stride) {
  const torvane_status status =
      torvane_draw_page_rgb(loaded.picture(), page, longest_side, pixels, stride);
  if (status == TORVANE_OK) return {};
  if (status == TORVANE_ERR_NO_MEMORY)
    return fail(Failure::kOutOfMemory, "not enough memory to draw the picture");
  return failure_of(loaded.picture(), status, page);
}

}  // namespace torvane::glycin
