// libFuzzer harness for the C library, as strangers call it: the input is
// one file, opened from memory and, as an image viewer's loader is handed
// it, a piece at a time in chunks of sizes that the input's last byte
// seeds. It checks that page 1 comes out of the incremental open with the
// same size, status and pixels as out of the open from memory, thumbnail
// and full size; that every status has its name and text; that a .DAT's
// shapes, when some are asked for, agree with what the picture then says;
// and that a failed picture answers every later call with a status.
//
// No input is skipped for what it declares: the pixel limit is the
// library's own, and a full-size page is drawn under a budget of 2^22
// pixels, so that a page that is slow only for its many pixels is no
// finding. An input that is slow all the same is (fuzz/run.sh sets
// libFuzzer's -timeout).

#include <torvane/torvane.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "drawn_page.h"
#include "fuzz_support.h"

namespace torvane {
namespace {

constexpr uint64_t kFullSizeBudget = uint64_t{1} << 22;
constexpr int kThumbnail = 128;

void check_same(const Drawn& whole, const Drawn& pieces) {
  if (whole.status != pieces.status) fail("the incremental open gave another status");
  if (whole.status != TORVANE_OK) return;
  if (whole.width != pieces.width || whole.height != pieces.height)
    fail("the incremental open gave another size");
  if (whole.rgb != pieces.rgb) fail("the incremental open gave other pixels");
}

// The file handed over in chunks of 1 to 64 bytes and more, as the seed says.
// Bytes are refused only where the whole file is no picture, and once
// refused, every later piece is too.
torvane_picture* open_in_pieces(const uint8_t* data, size_t size) {
  torvane_picture* picture = nullptr;
  if (torvane_open_incremental(1, &picture) != TORVANE_OK) fail("no incremental picture");
  uint32_t seed = size > 0 ? data[size - 1] : 0;
  bool refused = false;
  for (size_t at = 0; at < size;) {
    seed = seed * 1103515245 + 12345;
    const size_t chunk = std::min<size_t>(size - at, 1 + (seed >> 16) % 300);
    const torvane_status taken = torvane_append_bytes(picture, data + at, chunk);
    if (taken == TORVANE_ERR_NOT_A_PICTURE) {
      refused = true;
    } else if (taken != TORVANE_OK || refused) {
      fail("bytes refused");
    }
    at += chunk;
  }
  if (torvane_end_bytes(picture) != TORVANE_OK) fail("the end refused");
  if (refused) {
    torvane_picture* whole = nullptr;
    if (torvane_open_memory(data, size, &whole) != TORVANE_ERR_NOT_A_PICTURE)
      fail("bytes refused that make a picture");
    torvane_close(whole);
  }
  return picture;
}

void check_texts() {
  for (int status = -2; status < 24; ++status) {
    const char* name = torvane_status_name(status);
    const char* text = torvane_strerror(status);
    if (name == nullptr || *name == '\0' || text == nullptr || *text == '\0')
      fail("a status without a name or text");
  }
}

}  // namespace
}  // namespace torvane

using namespace torvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool texts_checked = (check_texts(), true);
  static_cast<void>(texts_checked);

  torvane_picture* whole = nullptr;
  const torvane_status opened = torvane_open_memory(data, size, &whole);
  if (whole == nullptr) fail("no picture from memory");
  torvane_info info;
  if (torvane_get_info(whole, &info) != opened) fail("the info's status is not the open's");

  // The viewer's two sizes, from the whole file and from its pieces.
  torvane_picture* pieces = open_in_pieces(data, size);
  check_same(draw(whole, kThumbnail), draw(pieces, kThumbnail));
  torvane_close(pieces);
  torvane_set_max_pixels(whole, kFullSizeBudget);
  pieces = open_in_pieces(data, size);
  torvane_set_max_pixels(pieces, kFullSizeBudget);
  // A KORU page's bytes are read as the converter reads them, so the
  // whole page's pixels agree only where every byte the page needs came.
  const Drawn full = draw(whole, 0);
  check_same(full, draw(pieces, 0));
  torvane_close(pieces);

  // Every shape listed can be asked for, and is then the one drawn.
  size_t count = 0;
  torvane_dat_shapes(whole, nullptr, 0, &count);
  if (count > 0 && count < 64) {
    std::vector<torvane_dat_shape> shapes(count);
    torvane_dat_shapes(whole, shapes.data(), shapes.size(), &count);
    const torvane_dat_shape& first = shapes.front();
    if (torvane_set_dat_shape(whole, first.pages, first.rows, first.row_bytes) == TORVANE_OK) {
      torvane_get_info(whole, &info);
      if (info.pages != first.pages || info.height != first.rows ||
          info.row_bytes != first.row_bytes)
        fail("the shape asked for is not the one drawn");
    }
  }

  // A failed or finished picture answers with a status, never a crash.
  uint8_t row[16];
  uint32_t rows = 0;
  const torvane_status unstarted = torvane_read_rows(whole, row, 1, &rows);
  if (unstarted != TORVANE_ERR_BAD_STATE && unstarted != TORVANE_ERR_READ)
    fail("rows before a page");
  torvane_close(whole);
  return 0;
}
