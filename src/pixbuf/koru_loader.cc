// The gdk-pixbuf loader of KORU pictures, which the desktop's image viewers
// (eog, gThumb, Ristretto, Geeqie, the GTK file chooser's preview) open
// .KRU files with. gdk-pixbuf-query-loaders records what fill_info() says
// in gdk-pixbuf's loaders.cache; a viewer then loads the module and calls
// the functions that fill_vtable() names. Those two are the only symbols
// the module exports.
//
// Loading is incremental: begin_load makes a context, load_increment hands
// it the file a piece at a time, and stop_load ends it, drawing the page
// from what came where the file ended early. A viewer that asks only for
// the size (gdk_pixbuf_get_file_info sets it to 0 x 0) gets it without any
// image being made. Every failure sets a GError with a message (the
// caller's GError** may be NULL); after one, the context only says so
// again. The format is never claimed writable: nothing is saved.

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <exception>
#include <new>
#include <string>

#include "common/koru_format.h"
#include "first_page.h"

namespace torvane {

namespace {

// gdk-pixbuf's signature patterns compare bytes one by one: ' ' must equal
// the prefix's byte, 'x' is any byte and 'z' a zero byte. A KORU picture
// has "KORU" at bytes 2 to 5; where its width is under 2048 pixels and it
// has fewer than 256 pages, the high bytes of row_bytes and pages are zero,
// which no text has. The patterns cannot tell "small" from "large", only
// zero from not; where gdk-pixbuf tells formats by their MIME type (as it
// does on Linux, through shared-mime-info), the MIME type's magic decides.
struct Signature {
  static constexpr size_t kLength = koru_offset::kPages + 2;
  char prefix[kLength + 1];
  char mask[kLength + 1];
};

constexpr Signature koru_signature() {
  Signature signature{};
  for (size_t i = 0; i < Signature::kLength; ++i) signature.prefix[i] = signature.mask[i] = 'x';
  for (size_t i = 0; i < sizeof kKoruMagic; ++i) {
    signature.prefix[koru_offset::kMagic + i] = kKoruMagic[i];
    signature.mask[koru_offset::kMagic + i] = ' ';
  }
  signature.mask[koru_offset::kRowBytes + 1] = 'z';
  signature.mask[koru_offset::kPages + 1] = 'z';
  return signature;
}

enum class Stage {
  kWaitingForHeader,
  kWaitingForPage,  // the image is made and handed over, the page not yet drawn
  kDone,            // drawn, or only the size was asked for
  kFailed,
};

struct LoadContext {
  GdkPixbufModuleSizeFunc size_func = nullptr;
  GdkPixbufModulePreparedFunc prepared_func = nullptr;
  GdkPixbufModuleUpdatedFunc updated_func = nullptr;
  gpointer user_data = nullptr;
  FirstPageReader reader;
  Stage stage = Stage::kWaitingForHeader;
  GdkPixbuf* pixbuf = nullptr;
  GdkPixbufError error_code = GDK_PIXBUF_ERROR_FAILED;  // kFailed: what went wrong
  std::string error_message;

  ~LoadContext() {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
  }
};

gboolean fail(LoadContext& load, GError** error, GdkPixbufError code, std::string message) {
  load.stage = Stage::kFailed;
  load.error_code = code;
  load.error_message = std::move(message);
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, load.error_message.c_str());
  return FALSE;
}

gboolean fail(LoadContext& load, GError** error, const PageFailure& failure) {
  switch (failure.kind) {
    case PageFailure::Kind::kNotKoru:
      return fail(load, error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, failure.message);
    case PageFailure::Kind::kDamaged:
      return fail(load, error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, failure.message);
    case PageFailure::Kind::kTooLarge:
      return fail(load, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, failure.message);
  }
  return fail(load, error, GDK_PIXBUF_ERROR_FAILED, failure.message);
}

// Runs one step of the load; no exception leaves the module.
template <typename Step>
gboolean guarded(LoadContext& load, GError** error, Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return fail(load, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "not enough memory to load the picture");
  } catch (const std::exception& exception) {
    return fail(load, error, GDK_PIXBUF_ERROR_FAILED, exception.what());
  }
}

gboolean no_load(GError** error) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "no KORU load in progress");
  return FALSE;
}

// Once the header is in (or the file has ended): tells the viewer the size,
// and makes the image at the size it asks for.
gboolean make_image(LoadContext& load, GError** error) {
  const std::variant<PageSize, PageFailure> full = load.reader.page_size();
  if (const PageFailure* failure = std::get_if<PageFailure>(&full))
    return fail(load, error, *failure);
  // Never 0 x 0: there are rows and row bytes.
  gint width = static_cast<gint>(std::get<PageSize>(full).width);
  gint height = static_cast<gint>(std::get<PageSize>(full).height);
  if (load.size_func != nullptr) load.size_func(&width, &height, load.user_data);
  if (width <= 0 || height <= 0) {
    load.stage = Stage::kDone;
    return TRUE;
  }
  const std::variant<PageSize, PageFailure> drawn = load.reader.choose_size(width, height);
  if (const PageFailure* failure = std::get_if<PageFailure>(&drawn))
    return fail(load, error, *failure);
  const PageSize size = std::get<PageSize>(drawn);
  load.pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(size.width),
                               static_cast<int>(size.height));
  if (load.pixbuf == nullptr) {
    return fail(load, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "not enough memory for an image of " + std::to_string(size.width) + " x " +
                    std::to_string(size.height) + " pixels");
  }
  load.stage = Stage::kWaitingForPage;
  if (load.prepared_func != nullptr) load.prepared_func(load.pixbuf, nullptr, load.user_data);
  return TRUE;
}

gboolean draw_page(LoadContext& load, GError** error) {
  guint length = 0;
  guchar* pixels = gdk_pixbuf_get_pixels_with_length(load.pixbuf, &length);
  const std::optional<PageFailure> failure =
      load.reader.draw(pixels, static_cast<size_t>(gdk_pixbuf_get_rowstride(load.pixbuf)));
  if (failure) return fail(load, error, *failure);
  load.stage = Stage::kDone;
  if (load.updated_func != nullptr) {
    load.updated_func(load.pixbuf, 0, 0, gdk_pixbuf_get_width(load.pixbuf),
                      gdk_pixbuf_get_height(load.pixbuf), load.user_data);
  }
  return TRUE;
}

gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                    GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
  LoadContext* load = new (std::nothrow) LoadContext;
  if (load == nullptr) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "not enough memory to load the picture");
    return nullptr;
  }
  load->size_func = size_func;
  load->prepared_func = prepared_func;
  load->updated_func = updated_func;
  load->user_data = user_data;
  return load;
}

gboolean load_increment(gpointer context, const guchar* bytes, guint size, GError** error) {
  if (context == nullptr) return no_load(error);
  LoadContext& load = *static_cast<LoadContext*>(context);
  return guarded(load, error, [&]() -> gboolean {
    switch (load.stage) {
      case Stage::kFailed:
        return fail(load, error, load.error_code, load.error_message);
      case Stage::kDone:
        return TRUE;
      case Stage::kWaitingForHeader:
      case Stage::kWaitingForPage:
        break;
    }
    if (bytes != nullptr) load.reader.take(bytes, size);
    if (load.stage == Stage::kWaitingForHeader) {
      if (!load.reader.header_in()) return TRUE;
      if (!make_image(load, error)) return FALSE;
    }
    if (load.stage == Stage::kWaitingForPage && load.reader.page_in())
      return draw_page(load, error);
    return TRUE;
  });
}

gboolean stop_load(gpointer context, GError** error) {
  if (context == nullptr) return no_load(error);
  LoadContext* load = static_cast<LoadContext*>(context);
  const gboolean ok = guarded(*load, error, [&]() -> gboolean {
    // The file has ended: what came is all there is.
    if (load->stage == Stage::kWaitingForHeader && !make_image(*load, error)) return FALSE;
    if (load->stage == Stage::kWaitingForPage) return draw_page(*load, error);
    if (load->stage == Stage::kFailed)
      return fail(*load, error, load->error_code, load->error_message);
    return TRUE;
  });
  delete load;
  return ok;
}

}  // namespace

}  // namespace torvane

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = torvane::begin_load;
  module->stop_load = torvane::stop_load;
  module->load_increment = torvane::load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  static torvane::Signature signature = torvane::koru_signature();
  static GdkPixbufModulePattern patterns[] = {
      {signature.prefix, signature.mask, 100},
      {nullptr, nullptr, 0},
  };
  static gchar name[] = "koru";
  static gchar description[] = "KORU picture";
  static gchar mime_type[] = "image/x-koru";
  static gchar extension[] = "kru";
  static gchar* mime_types[] = {mime_type, nullptr};
  static gchar* extensions[] = {extension, nullptr};
  static gchar license[] = "MIT";
  info->name = name;
  info->signature = patterns;
  info->description = description;
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = license;
}

}  // extern "C"
