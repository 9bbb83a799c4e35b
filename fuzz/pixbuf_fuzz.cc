// libFuzzer harness for the gdk-pixbuf loader's own code
// (src/pixbuf/koru_loader.cc, compiled in), as a viewer drives it through
// the vtable that fill_vtable fills: the input is one file, handed over
// as GdkPixbufLoader hands it, a piece at a time in chunks of sizes that
// the input's last byte seeds, with every callback; as
// gdk_pixbuf_new_from_file hands it, in one chunk, with no size or update
// callback; as a thumbnailer asks for it, at 128 pixels; and as
// gdk_pixbuf_get_file_info asks for its size alone, with no GError. It
// checks that the pieces and the whole give the same answer and the same
// image; that an image has the pixels of the C library's page 1 drawn from
// memory, at the size asked for; that the size is told once, as the
// library tells it, even where no image is made; that a failure sets a
// GError, says why, is said again to every later call and never calls an
// image drawn, and that only what is no KORU picture is called another
// format; that the module keeps no reference to an image once stopped;
// and that GLib warns of nothing (its warnings and criticals end the
// run). Leaks are ASan's to find.
//
// A full-size page is loaded only under a budget of 2^22 pixels, since
// the loader's own limit cannot be set from outside, so that a page that
// is slow only for its many pixels is no finding; the thumbnail and the
// size are always asked for.

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND
#include <torvane/torvane.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "drawn_page.h"
#include "fuzz_support.h"

// The module's two entry points, which gdk-pixbuf finds by name.
extern "C" void fill_vtable(GdkPixbufModule* module);
extern "C" void fill_info(GdkPixbufFormat* info);

namespace torvane {
namespace {

constexpr uint64_t kFullSizeBudget = uint64_t{1} << 22;
constexpr int kThumbnail = 128;

// What size_func answers: the size told, a thumbnail's, or none at all.
enum class Ask { kAsTold, kThumbnail, kSizeOnly };

// How the file comes: as GdkPixbufLoader passes a viewer's writes on, or
// as gdk_pixbuf_new_from_file reads a small file, in one chunk.
enum class Feed { kPieces, kWhole };

// What the callbacks saw of one load, and how it ended.
struct Load {
  Ask ask = Ask::kAsTold;
  std::vector<std::pair<int, int>> sizes_told;
  GdkPixbuf* pixbuf = nullptr;  // our own reference, from prepared_func
  int updated = 0;
  bool ok = false;
  GError* error = nullptr;  // the first failure's
};

// An image's size and its pixels as red, green, blue, row by row; or the
// failure's domain and code.
struct Image {
  bool ok = false;
  GQuark domain = 0;
  int code = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool operator==(const Image&) const = default;
};

void size_told(gint* width, gint* height, gpointer data) {
  Load& load = *static_cast<Load*>(data);
  // gdk_pixbuf_get_file_info's own callback asserts this.
  if (*width <= 0 || *height <= 0) fail("a size told that is no size");
  load.sizes_told.emplace_back(*width, *height);
  if (load.ask == Ask::kSizeOnly) {
    *width = *height = 0;
  } else if (load.ask == Ask::kThumbnail && std::max(*width, *height) > kThumbnail) {
    // The proportions kept, as gdk_pixbuf_new_from_file_at_size keeps them.
    if (*width >= *height) {
      *height = std::max(1, static_cast<int>(int64_t{*height} * kThumbnail / *width));
      *width = kThumbnail;
    } else {
      *width = std::max(1, static_cast<int>(int64_t{*width} * kThumbnail / *height));
      *height = kThumbnail;
    }
  }
}

void prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation* animation, gpointer data) {
  Load& load = *static_cast<Load*>(data);
  if (load.pixbuf != nullptr) fail("an image handed over twice");
  if (pixbuf == nullptr || animation != nullptr) fail("no image, or an animation, handed over");
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_n_channels(pixbuf) != 3 || gdk_pixbuf_get_has_alpha(pixbuf) ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
    fail("an image not of 8-bit RGB");
  // As GdkPixbufLoader keeps it, past the module's own.
  load.pixbuf = GDK_PIXBUF(g_object_ref(pixbuf));
}

void updated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
  Load& load = *static_cast<Load*>(data);
  if (pixbuf != load.pixbuf) fail("another image said to be drawn");
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > gdk_pixbuf_get_width(pixbuf) ||
      y + height > gdk_pixbuf_get_height(pixbuf))
    fail("an area drawn outside the image");
  ++load.updated;
}

// A call that failed said why; one that went well left the GError alone.
void check_answer(gboolean ok, GError* error) {
  if (!ok && (error == nullptr || error->domain != GDK_PIXBUF_ERROR || error->message == nullptr ||
              *error->message == '\0'))
    fail("a failure without a GError that says why");
  if (ok && error != nullptr) fail("a GError set by a call that went well");
}

// One load through the vtable, as `feed` and `ask` say. `with_error`:
// the caller has a GError to fill.
Load run_load(const GdkPixbufModule& module, const uint8_t* data, size_t size, Feed feed, Ask ask,
              bool with_error) {
  Load load;
  load.ask = ask;
  GError** where = with_error ? &load.error : nullptr;
  // gdk_pixbuf_new_from_file asks for no size and no updates.
  const bool sized = feed == Feed::kPieces || ask != Ask::kAsTold;
  gpointer context = module.begin_load(sized ? size_told : nullptr, prepared,
                                       feed == Feed::kPieces ? updated : nullptr, &load, where);
  if (context == nullptr) {
    if (with_error) check_answer(FALSE, load.error);
    return load;
  }
  bool taken = true;
  size_t at = 0;
  uint32_t seed = size > 0 ? data[size - 1] : 0;
  while (taken && at < size) {
    size_t chunk = size - at;
    if (feed == Feed::kPieces) {
      seed = seed * 1103515245 + 12345;
      chunk = std::min<size_t>(chunk, 1 + (seed >> 16) % 300);
    }
    taken = module.load_increment(context, data + at, static_cast<guint>(chunk), where);
    if (with_error) check_answer(taken, load.error);
    at += chunk;
  }
  if (taken) {
    load.ok = module.stop_load(context, where);
    if (with_error) check_answer(load.ok, load.error);
  } else {
    // After a failure the context only says so again: to a caller that
    // writes on, which GdkPixbufLoader never does, and to stop_load, with
    // which GdkPixbufLoader ends a failed load.
    GError* again = nullptr;
    if (at < size &&
        module.load_increment(context, data + at, static_cast<guint>(size - at), &again))
      fail("bytes taken after a failure");
    if (at < size) check_answer(FALSE, again);
    g_clear_error(&again);
    if (module.stop_load(context, with_error ? &again : nullptr))
      fail("a failed load stopped well");
    if (with_error) check_answer(FALSE, again);
    g_clear_error(&again);
  }
  if (load.pixbuf != nullptr && G_OBJECT(load.pixbuf)->ref_count != 1)
    fail("the module kept its image after it stopped");
  if (load.sizes_told.size() > 1) fail("the size told twice");
  // An image may be handed over before a failure, never one said to be drawn.
  if (!load.ok && load.updated != 0) fail("a failed load called its image drawn");
  if (load.ok && ask != Ask::kSizeOnly && load.pixbuf == nullptr)
    fail("a load that went well without an image");
  if (load.ok && feed == Feed::kPieces && load.pixbuf != nullptr && load.updated != 1)
    fail("an image loaded and not said to be drawn once");
  if (ask == Ask::kSizeOnly && load.pixbuf != nullptr) fail("an image made for its size alone");
  return load;
}

// What a load gave, as a viewer is left with it: the image, or the error.
Image image_of(Load& load) {
  Image image;
  image.ok = load.ok;
  if (!load.ok) {
    if (load.error != nullptr) {
      image.domain = load.error->domain;
      image.code = load.error->code;
    }
  } else if (load.pixbuf != nullptr) {
    image.width = gdk_pixbuf_get_width(load.pixbuf);
    image.height = gdk_pixbuf_get_height(load.pixbuf);
    const auto row_size = static_cast<size_t>(image.width) * 3;
    const auto stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(load.pixbuf));
    const guchar* pixels = gdk_pixbuf_read_pixels(load.pixbuf);
    image.rgb.resize(row_size * static_cast<size_t>(image.height));
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y)
      std::memcpy(image.rgb.data() + y * row_size, pixels + y * stride, row_size);
  }
  g_clear_object(&load.pixbuf);
  g_clear_error(&load.error);
  return image;
}

// A load's image against the library's page: the loader draws only KORU
// pictures whose header the library takes.
void check_pixels(const Image& loaded, const Drawn& drawn, bool koru, const char* what) {
  const bool drawable = koru && drawn.status == TORVANE_OK;
  if (loaded.ok != drawable) fail(what);
  if (!loaded.ok) return;
  if (loaded.width != drawn.width || loaded.height != drawn.height || loaded.rgb != drawn.rgb)
    fail(what);
}

const GdkPixbufModule& module() {
  static const GdkPixbufModule vtable = [] {
    GdkPixbufModule filled{};
    fill_vtable(&filled);
    if (filled.begin_load == nullptr || filled.load_increment == nullptr ||
        filled.stop_load == nullptr)
      fail("no incremental load in the vtable");
    GdkPixbufFormat info{};
    fill_info(&info);
    if (info.name == nullptr || info.signature == nullptr || info.mime_types == nullptr)
      fail("fill_info left the format unnamed");
    return filled;
  }();
  return vtable;
}

}  // namespace
}  // namespace torvane

using namespace torvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool set_up = [] {
    // A warning is a misuse of GLib or of gdk-pixbuf: a finding, as a crash is.
    g_log_set_always_fatal(
        static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    return true;
  }();
  static_cast<void>(set_up);
  const GdkPixbufModule& vtable = module();

  // The loader's limit is the library's default, as the memory open's is.
  torvane_picture* whole = nullptr;
  torvane_open_memory(data, size, &whole);
  if (whole == nullptr) fail("no picture from memory");
  torvane_info info;
  const bool koru = torvane_get_info(whole, &info) == TORVANE_OK && info.kind == TORVANE_KORU;

  // As a thumbnailer asks: the longer side at most 128.
  const int longest = koru && std::max(info.width, info.height) > kThumbnail ? kThumbnail : 0;
  Load thumbnail = run_load(vtable, data, size, Feed::kPieces, Ask::kThumbnail, true);
  const Image small = image_of(thumbnail);
  check_pixels(small, draw(whole, longest), koru, "the thumbnail is not the library's");
  // Only what is no KORU picture is another format, to try the next loader with.
  if (!small.ok && (small.code == GDK_PIXBUF_ERROR_UNKNOWN_TYPE) != (info.kind != TORVANE_KORU))
    fail("a KORU picture called another format, or another format a corrupt one");

  // The size alone, which even a bomb tells at once.
  Load probe = run_load(vtable, data, size, Feed::kWhole, Ask::kSizeOnly, false);
  if (probe.sizes_told != thumbnail.sizes_told) fail("the size told differs by load");
  if (koru && probe.sizes_told != std::vector{std::pair{info.width, info.height}})
    fail("the size told is not the picture's");
  if (probe.ok != koru)
    fail("the size alone not told where the header is taken, or told where not");
  image_of(probe);

  // Full size, where the page is within the budget or is refused anyway.
  int width = 0, height = 0;
  const torvane_status sized = torvane_page_size(whole, 1, 0, &width, &height);
  if (sized != TORVANE_OK ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kFullSizeBudget) {
    Load pieces = run_load(vtable, data, size, Feed::kPieces, Ask::kAsTold, true);
    Load one_chunk = run_load(vtable, data, size, Feed::kWhole, Ask::kAsTold, true);
    if (pieces.sizes_told != thumbnail.sizes_told) fail("the size told differs by load");
    const Image from_pieces = image_of(pieces);
    if (image_of(one_chunk) != from_pieces) fail("the pieces and the whole load differ");
    check_pixels(from_pieces, draw(whole, 0), koru, "page 1 is not the library's");
  }
  torvane_close(whole);
  return 0;
}
