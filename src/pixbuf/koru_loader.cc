// The gdk-pixbuf loader of KORU pictures, which the desktop's image viewers
// (eog, gThumb, Geeqie, the GTK file chooser's preview) open .KRU files
// with; Ristretto too, where file(1)'s magic knows KORU pictures, since it
// asks libmagic for a file's type. gdk-pixbuf-query-loaders records what fill_info() says
// in gdk-pixbuf's loaders.cache; a viewer then loads the module and calls
// the functions that fill_vtable() names. Those two are the only symbols
// the module exports.
//
// Loading is incremental: begin_load makes a context, load_increment hands
// it the file a piece at a time, and stop_load ends it, drawing the page
// from what came where the file ended early. The size is told once the
// header is in; the image is made once the page has come, within the
// library's limit, which weighs what the file holds of the page. Bytes
// that are no picture are refused from their first ones, so that
// gdk-pixbuf reads no further. A viewer that asks only for
// the size (gdk_pixbuf_get_file_info sets it to 0 x 0) gets it without any
// image being made. Every failure sets a GError with a message (the
// caller's GError** may be NULL); after one, the context only says so
// again. The format is never claimed writable: nothing is saved.
//
// The messages are the viewer's user's to read, in their language: from
// the loader's own text domain, bound in UTF-8 as GLib wants, and never
// the domain of the program that loaded the module.

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND
#include <torvane/torvane.h>

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "messages/messages.h"
#include "messages/translation.h"

#define _(text) ::torvane::translated(kLoaderTextDomain, text)
#define N_(text) text

namespace torvane {

namespace {

constexpr char kLoaderTextDomain[] = "torvane-pixbuf-loader";
constexpr const char* kNoMemoryToLoad = N_("not enough memory to load the picture");

// gdk-pixbuf's signature patterns compare bytes one by one: ' ' must equal
// the prefix's byte, 'x' is any byte and 'z' a zero byte. A KORU picture
// has "KORU" at bytes 2 to 5; where its width is under 2048 pixels and it
// has fewer than 256 pages, the high bytes of row_bytes (bytes 14 and 15)
// and of pages (bytes 22 and 23) are zero, which no text has. The patterns
// cannot tell "small" from "large", only zero from not; where gdk-pixbuf
// tells formats by their MIME type (as it does on Linux, through
// shared-mime-info), the MIME type's magic decides.
constexpr char kSignaturePrefix[] = "xxKORUxxxxxxxxxxxxxxxxxx";
constexpr char kSignatureMask[] = "xx    xxxxxxxxxzxxxxxxxz";
static_assert(sizeof kSignaturePrefix == sizeof kSignatureMask);

// The page a viewer shows: a picture is one image to gdk-pixbuf.
constexpr int kShownPage = 1;

enum class Stage {
  kWaitingForHeader,
  kWaitingForPage,  // the size is told, the page not yet drawn
  kDone,            // drawn, or only the size was asked for
  kFailed,
};

struct LoadContext {
  GdkPixbufModuleSizeFunc size_func = nullptr;
  GdkPixbufModulePreparedFunc prepared_func = nullptr;
  GdkPixbufModuleUpdatedFunc updated_func = nullptr;
  gpointer user_data = nullptr;
  // Keeps only the bytes that page 1 is drawn from.
  torvane_picture* picture = nullptr;
  Stage stage = Stage::kWaitingForHeader;
  int longest_side = 0;  // of the image drawn; 0 for full size
  GdkPixbuf* pixbuf = nullptr;
  GdkPixbufError error_code = GDK_PIXBUF_ERROR_FAILED;  // kFailed: what went wrong
  std::string error_message;

  ~LoadContext() {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    torvane_close(picture);
  }
};

gboolean fail(LoadContext& load, GError** error, GdkPixbufError code, std::string message) {
  // The first failure's words, kept for the calls after it.
  load.stage = Stage::kFailed;
  load.error_code = code;
  load.error_message = std::move(message);
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, load.error_message.c_str());
  return FALSE;
}

// A status of the library's that stops the load, as the viewer shows it.
gboolean fail(LoadContext& load, GError** error, torvane_status status, const torvane_info& info) {
  switch (status) {
    case TORVANE_ERR_NO_MEMORY:
      return fail(load, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, _(kNoMemoryToLoad));
    case TORVANE_ERR_PAGE_PAST_END:
      return fail(load, error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, page_past_end_text(kShownPage));
    default:
      return fail(load, error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                  picture_problem_text(status, info, torvane_error_number(load.picture)));
  }
}

// Runs one step of the load; no exception leaves the module.
template <typename Step>
gboolean guarded(LoadContext& load, GError** error, Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return fail(load, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, _(kNoMemoryToLoad));
  } catch (const std::exception& exception) {
    return fail(load, error, GDK_PIXBUF_ERROR_FAILED, exception.what());
  }
}

// Only KORU pictures are drawn here: a .DAT, a text or another format's
// file is none.
gboolean not_koru(LoadContext& load, GError** error) {
  return fail(load, error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, status_text(TORVANE_ERR_NOT_KORU));
}

// The page is over the limit: the page's own size at full size, and the
// limit it is held to.
gboolean over_limit(LoadContext& load, GError** error, int drawn_width, int drawn_height) {
  return fail(load, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
              over_pixel_limit_text(load.picture, kShownPage, drawn_width, drawn_height));
}

gboolean no_load(GError** error) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                      _("no KORU load in progress"));
  return FALSE;
}

// Once the header is in (or the file has ended): tells the viewer the size,
// and makes the image at the size it asks for.
gboolean make_image(LoadContext& load, GError** error) {
  torvane_info info;
  const torvane_status status = torvane_get_info(load.picture, &info);
  if (status == TORVANE_ERR_MORE_BYTES) return TRUE;
  if (info.kind != TORVANE_KORU) return not_koru(load, error);
  if (status != TORVANE_OK) return fail(load, error, status, info);
  // Never 0 x 0: there are rows and row bytes.
  gint width = info.width;
  gint height = info.height;
  if (load.size_func != nullptr) load.size_func(&width, &height, load.user_data);
  if (width <= 0 || height <= 0) {
    load.stage = Stage::kDone;
    return TRUE;
  }
  // Smaller where a smaller image is asked for, by the area averaging of
  // torvane-png's --size; else full size, which the viewer scales itself.
  const int longer = std::max(info.width, info.height);
  const int asked = info.width >= info.height ? width : height;
  load.longest_side = asked < longer ? asked : 0;
  // A page over the limit by its header alone is refused at once; the
  // limit that also weighs what the file holds of it is known once the page
  // has come, and only then is the image made.
  int drawn_width = 0, drawn_height = 0;
  const torvane_status sized =
      torvane_page_size(load.picture, kShownPage, load.longest_side, &drawn_width, &drawn_height);
  if (sized == TORVANE_ERR_OVER_PIXEL_LIMIT)
    return over_limit(load, error, drawn_width, drawn_height);
  if (sized != TORVANE_OK) return fail(load, error, sized, info);
  load.stage = Stage::kWaitingForPage;
  return TRUE;
}

// Once the page has come (or the file has ended), the image at the size
// asked for, within the limit that weighs what the file holds of the page.
gboolean make_pixbuf(LoadContext& load, GError** error) {
  uint64_t limit = 0;
  const torvane_status settled = torvane_pixel_limit(load.picture, kShownPage, &limit);
  if (settled == TORVANE_ERR_MORE_BYTES) return TRUE;
  int drawn_width = 0, drawn_height = 0;
  const torvane_status sized =
      torvane_page_size(load.picture, kShownPage, load.longest_side, &drawn_width, &drawn_height);
  if (sized == TORVANE_ERR_OVER_PIXEL_LIMIT)
    return over_limit(load, error, drawn_width, drawn_height);
  if (sized != TORVANE_OK) {
    torvane_info info;
    torvane_get_info(load.picture, &info);
    return fail(load, error, sized, info);
  }
  load.pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, drawn_width, drawn_height);
  if (load.pixbuf == nullptr) {
    return fail(load, error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                format_text(_("not enough memory for an image of %d x %d pixels"), drawn_width,
                            drawn_height));
  }
  if (load.prepared_func != nullptr) load.prepared_func(load.pixbuf, nullptr, load.user_data);
  return TRUE;
}

// Draws the page once all its bytes have come, or the file has ended.
gboolean draw_page(LoadContext& load, GError** error) {
  if (load.pixbuf == nullptr && !make_pixbuf(load, error)) return FALSE;
  if (load.pixbuf == nullptr) return TRUE;  // more bytes are needed
  guint length = 0;
  guchar* pixels = gdk_pixbuf_get_pixels_with_length(load.pixbuf, &length);
  const torvane_status status =
      torvane_draw_page_rgb(load.picture, kShownPage, load.longest_side, pixels,
                            static_cast<size_t>(gdk_pixbuf_get_rowstride(load.pixbuf)));
  if (status == TORVANE_ERR_MORE_BYTES) return TRUE;
  if (status != TORVANE_OK) {
    torvane_info info;
    torvane_get_info(load.picture, &info);
    return fail(load, error, status, info);
  }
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
                        _(kNoMemoryToLoad));
    return nullptr;
  }
  if (torvane_open_incremental(kShownPage, &load->picture) != TORVANE_OK) {
    delete load;
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        _(kNoMemoryToLoad));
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
    if (bytes != nullptr) {
      // Refused once its first bytes say it is none, however long the
      // stream: a device or a pipe without end is never read to its end.
      const torvane_status taken = torvane_append_bytes(load.picture, bytes, size);
      if (taken == TORVANE_ERR_NOT_A_PICTURE) return not_koru(load, error);
      if (taken != TORVANE_OK) return fail(load, error, taken, torvane_info{});
    }
    if (load.stage == Stage::kWaitingForHeader && !make_image(load, error)) return FALSE;
    if (load.stage == Stage::kWaitingForPage) return draw_page(load, error);
    return TRUE;
  });
}

gboolean stop_load(gpointer context, GError** error) {
  if (context == nullptr) return no_load(error);
  LoadContext* load = static_cast<LoadContext*>(context);
  const gboolean ok = guarded(*load, error, [&]() -> gboolean {
    // The file has ended: what came is all there is.
    if (load->stage != Stage::kFailed && load->stage != Stage::kDone)
      torvane_end_bytes(load->picture);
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
#if TORVANE_NLS
  torvane::bind_text_domain(torvane::kLoaderTextDomain, TORVANE_INSTALLED_LOCALEDIR, true);
#endif
  torvane::use_message_domain(torvane::kLoaderTextDomain);
  module->begin_load = torvane::begin_load;
  module->stop_load = torvane::stop_load;
  module->load_increment = torvane::load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  static gchar prefix[sizeof torvane::kSignaturePrefix];
  static gchar mask[sizeof torvane::kSignatureMask];
  std::copy_n(torvane::kSignaturePrefix, sizeof prefix, prefix);
  std::copy_n(torvane::kSignatureMask, sizeof mask, mask);
  static GdkPixbufModulePattern patterns[] = {
      {prefix, mask, 100},
      {nullptr, nullptr, 0},
  };
  static gchar name[] = "koru";
  // gdk-pixbuf translates the description from the domain named here.
  static gchar domain[sizeof torvane::kLoaderTextDomain];
  std::copy_n(torvane::kLoaderTextDomain, sizeof domain, domain);
  static gchar description[] = N_("KORU picture");
  static gchar mime_type[] = "image/x-koru";
  static gchar extension[] = "kru";
  static gchar* mime_types[] = {mime_type, nullptr};
  static gchar* extensions[] = {extension, nullptr};
  static gchar license[] = "MIT";
  info->name = name;
  info->signature = patterns;
  info->domain = domain;
  info->description = description;
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = license;
}

}  // extern "C"
