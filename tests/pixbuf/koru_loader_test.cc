// The gdk-pixbuf loader, loaded as the image viewers load it: gdk-pixbuf
// finds it in a loaders.cache of the tests' own (GDK_PIXBUF_MODULE_FILE,
// written by gdk-pixbuf-query-loaders in the build), and tells KORU
// pictures by the MIME type from a MIME database of their own (XDG_DATA_DIRS).
// The images are compared pixel by pixel with what the built torvane-png
// draws of page 1; the module's own functions are also called directly,
// with and without a GError pointer.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace torvane {

namespace {

const std::string kSamples = TORVANE_EXAMPLES;
const std::string kThumbnailer = TORVANE_PIXBUF_THUMBNAILER;
const std::string kSanitizerRuntime = TORVANE_SANITIZER_RUNTIME;

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// An image's size and its pixels as red, green, blue, row by row.
struct Rgb {
  int width = 0, height = 0;
  Bytes pixels;
  bool operator==(const Rgb&) const = default;
};

Rgb rgb_of(GdkPixbuf* pixbuf) {
  Rgb rgb;
  rgb.width = gdk_pixbuf_get_width(pixbuf);
  rgb.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < rgb.height; ++y) {
    for (int x = 0; x < rgb.width; ++x) {
      const guchar* pixel = pixels + y * stride + x * channels;
      rgb.pixels.insert(rgb.pixels.end(), pixel, pixel + 3);
    }
  }
  return rgb;
}

// The error's message, or where there was none, a note that says so.
std::string message_of(const GError* error) {
  return error != nullptr ? error->message : "(no GError)";
}

// A PNG as gdk-pixbuf's own PNG loader decodes it.
Rgb decode_png_file(const std::string& path) {
  GError* error = nullptr;
  Pixbuf pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
  EXPECT_NE(pixbuf, nullptr) << path << ": " << message_of(error);
  g_clear_error(&error);
  return pixbuf ? rgb_of(pixbuf.get()) : Rgb{};
}

// Page 1 of `picture` as the built torvane-png draws it, with `options`.
Rgb torvane_png_page_1(const TempDir& dir, const std::string& picture,
                       const std::vector<std::string>& options = {}) {
  std::vector<std::string> arguments = {"--page", "1"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"-o", "drawn.png", picture});
  const BinaryRun run =
      run_binary(dir.path(), arguments, {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
  EXPECT_EQ(run.status, 0) << run.errors;
  return decode_png_file(dir.file("drawn.png"));
}

// Loads `path` through a GdkPixbufLoader, handed `chunk` bytes at a time.
Pixbuf load_in_chunks(const std::string& path, size_t chunk, GError** error) {
  const Bytes bytes = read_file(path);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("koru", error);
  if (loader == nullptr) return nullptr;
  bool written = true;
  for (size_t at = 0; written && at < bytes.size(); at += chunk)
    written = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(chunk, bytes.size() - at),
                                      error);
  const bool closed = written && gdk_pixbuf_loader_close(loader, error);
  GdkPixbuf* pixbuf = closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  Pixbuf result(pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
  g_object_unref(loader);
  return result;
}

std::string name_of(GdkPixbufFormat* format) {
  gchar* name = gdk_pixbuf_format_get_name(format);
  std::string copy = name;
  g_free(name);
  return copy;
}

GdkPixbufFormat* koru_format() {
  GSList* formats = gdk_pixbuf_get_formats();
  GdkPixbufFormat* found = nullptr;
  for (GSList* item = formats; item != nullptr; item = item->next) {
    auto* format = static_cast<GdkPixbufFormat*>(item->data);
    if (std::string(format->name) == "koru") found = format;
  }
  g_slist_free(formats);
  return found;
}

// A picture whose page 1 starts where its table ends: table_end + 4 is
// negative, so reading goes on after the terminator.
Bytes picture_after_its_table(int table_start) {
  Bytes picture = sample_picture(true, 4, 6, 2);
  put_le16(picture, 36, table_start);
  put_le16(picture, 38, -100);
  return picture;
}

// The four-plane header of 48 bytes that declares a page of 262136 x 32767
// pixels starting inside the file: a picture bomb.
Bytes bomb() { return bomb_header(); }

TEST(PixbufLoader, IsRegisteredAsAReaderOfKoruPictures) {
  GdkPixbufFormat* format = koru_format();
  ASSERT_NE(format, nullptr) << "no koru loader in " << std::getenv("GDK_PIXBUF_MODULE_FILE");
  gchar** mime_types = gdk_pixbuf_format_get_mime_types(format);
  gchar** extensions = gdk_pixbuf_format_get_extensions(format);
  EXPECT_EQ(g_strv_length(mime_types), 1u);
  EXPECT_STREQ(mime_types[0], "image/x-koru");
  EXPECT_EQ(g_strv_length(extensions), 1u);
  EXPECT_STREQ(extensions[0], "kru");
  g_strfreev(mime_types);
  g_strfreev(extensions);
  // It never claims to write; it may be used from several threads; and
  // pages are not frames of an animation.
  EXPECT_FALSE(gdk_pixbuf_format_is_writable(format));
  EXPECT_FALSE(gdk_pixbuf_format_is_scalable(format));
  EXPECT_FALSE(gdk_pixbuf_format_is_disabled(format));
  EXPECT_EQ(format->flags, guint32{GDK_PIXBUF_FORMAT_THREADSAFE});
}

// gdk-pixbuf's signature patterns as documented: ' ' the byte itself, '!'
// any other byte, 'x' any byte, 'z' zero, 'n' not zero; anchored at byte 0.
bool pattern_matches(const GdkPixbufModulePattern& pattern, const Bytes& bytes) {
  const std::string prefix = pattern.prefix;
  const std::string mask = pattern.mask != nullptr ? pattern.mask : std::string(prefix.size(), ' ');
  if (bytes.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const uint8_t byte = bytes[i], wanted = static_cast<uint8_t>(prefix[i]);
    const bool ok = mask[i] == ' '   ? byte == wanted
                    : mask[i] == '!' ? byte != wanted
                    : mask[i] == 'z' ? byte == 0
                    : mask[i] == 'n' ? byte != 0
                                     : true;
    if (!ok) return false;
  }
  return true;
}

TEST(PixbufLoader, ItsSignatureClaimsPicturesAndNoText) {
  GdkPixbufFormat* format = koru_format();
  ASSERT_NE(format, nullptr);
  auto claimed = [&](const Bytes& bytes) {
    for (const GdkPixbufModulePattern* pattern = format->signature; pattern->prefix != nullptr;
         ++pattern) {
      if (pattern_matches(*pattern, bytes)) return pattern->relevance;
    }
    return 0;
  };
  EXPECT_EQ(claimed(read_file(kSamples + "/BARS3.KRU")), 100);
  EXPECT_EQ(claimed(read_file(kSamples + "/BARS4.KRU")), 100);
  // A tall picture of many pages: the high bytes of rows may be anything.
  EXPECT_EQ(claimed(koru_header({.row_bytes = 255, .rows = 32767, .pages = 255})), 100);
  EXPECT_EQ(claimed(bytes_of("# KORU notes: pictures from the club's PC-98, scanned in 1994\n")),
            0);
  EXPECT_EQ(claimed(read_file(kSamples + "/../docs/BARS4.KRU-2.png")), 0);
  EXPECT_EQ(claimed(Bytes{0x00, 0x00, 'K', 'O', 'R', 'U'}), 0);  // cut short
}

TEST(PixbufLoader, DrawsPageOneWithThePixelsOfTorvanePng) {
  struct Case {
    const char* what;
    Bytes picture;
  };
  Bytes cut = read_file(kSamples + "/BARS4.KRU");
  cut.resize(10000);  // rows past the end are zeros, black
  const Case cases[] = {
      {"three planes", read_file(kSamples + "/BARS3.KRU")},
      {"four planes", read_file(kSamples + "/BARS4.KRU")},
      {"three planes, every byte different", sample_picture(false, 3, 7, 2)},
      {"four planes, every byte different", sample_picture(true, 5, 9, 3)},
      {"page 1 after the table", picture_after_its_table(48)},
      {"page 1 after the table, from a negative table_start", picture_after_its_table(-1)},
      {"cut short inside page 1", cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("PIC.KRU"), c.picture);
    const Rgb expected = torvane_png_page_1(dir, "PIC.KRU");
    ASSERT_GT(expected.width, 0);

    GError* error = nullptr;
    Pixbuf opened(gdk_pixbuf_new_from_file(dir.file("PIC.KRU").c_str(), &error));
    ASSERT_NE(opened, nullptr) << message_of(error);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(opened.get()), 3);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(opened.get()));
    EXPECT_EQ(rgb_of(opened.get()), expected);
    // Handed over a byte at a time, in odd pieces, or as gdk-pixbuf's own
    // reading does: the same image.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, c.picture.size()}) {
      Pixbuf loaded = load_in_chunks(dir.file("PIC.KRU"), chunk, &error);
      ASSERT_NE(loaded, nullptr) << chunk << ": " << message_of(error);
      EXPECT_EQ(rgb_of(loaded.get()), expected) << chunk;
    }
  }
}

TEST(PixbufLoader, ASmallerImageIsAveragedAsTorvanePngAveragesIt) {
  struct Case {
    const char* what;
    Bytes picture;
    int size;
    int width, height;  // what gdk-pixbuf asks for, keeping the proportions
  };
  const Case cases[] = {
      {"BARS4 at 128", read_file(kSamples + "/BARS4.KRU"), 128, 128, 80},
      {"BARS3 at 100", read_file(kSamples + "/BARS3.KRU"), 100, 100, 63},
      {"a tall page at 20", sample_picture(false, 1, 50, 1), 20, 3, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("PIC.KRU"), c.picture);
    const Rgb expected = torvane_png_page_1(dir, "PIC.KRU", {"--size", std::to_string(c.size)});
    GError* error = nullptr;
    Pixbuf scaled(
        gdk_pixbuf_new_from_file_at_size(dir.file("PIC.KRU").c_str(), c.size, c.size, &error));
    ASSERT_NE(scaled, nullptr) << message_of(error);
    EXPECT_EQ(gdk_pixbuf_get_width(scaled.get()), c.width);
    EXPECT_EQ(gdk_pixbuf_get_height(scaled.get()), c.height);
    EXPECT_EQ(rgb_of(scaled.get()), expected);
  }
  // Asked to be larger, the page is drawn at its own size and gdk-pixbuf
  // scales it up: the image has the size asked for.
  TempDir dir;
  write_file(dir.file("PIC.KRU"), read_file(kSamples + "/BARS4.KRU"));
  GError* error = nullptr;
  Pixbuf larger(
      gdk_pixbuf_new_from_file_at_scale(dir.file("PIC.KRU").c_str(), 640, 400, FALSE, &error));
  ASSERT_NE(larger, nullptr) << message_of(error);
  EXPECT_EQ(gdk_pixbuf_get_width(larger.get()), 640);
  EXPECT_EQ(gdk_pixbuf_get_height(larger.get()), 400);
}

TEST(PixbufLoader, FileInfoTellsTheSizeWithoutDrawing) {
  struct Case {
    const char* what;
    Bytes picture;
    int width, height;
  };
  const Case cases[] = {
      {"BARS3", read_file(kSamples + "/BARS3.KRU"), 320, 200},
      {"BARS4", read_file(kSamples + "/BARS4.KRU"), 320, 200},
      // Only the header is read, so even a bomb's size is told at once.
      {"a bomb", bomb(), 262136, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("PIC.KRU"), c.picture);
    int width = 0, height = 0;
    GdkPixbufFormat* format =
        gdk_pixbuf_get_file_info(dir.file("PIC.KRU").c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(name_of(format), "koru");
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

struct BadInput {
  const char* what;
  Bytes bytes;
  const char* message;  // what the loader says, where gdk-pixbuf hands it the file
};

std::vector<BadInput> bad_inputs() {
  Bytes padded_bomb = bomb();
  padded_bomb.resize(1 << 20);
  Bytes header_cut = sample_picture(true);
  header_cut.resize(40);
  Bytes endless_table = koru_header(
      {.kind = 0x25, .row_bytes = 2, .rows = 2, .pages = 1, .table_start = 48, .table_end = -100});
  endless_table.resize(4000, 0x01);  // records with positive keys to the end
  // 8192 x 8192 pixels declared by 2052 bytes: over the default limit,
  // which weighs the 2000 bytes the file holds of the page.
  const Bytes tiny = tiny_file_of_a_huge_page();
  return {
      {"an empty file", {}, "not a KORU picture"},
      {"three bytes", {0x00, 0x00, 'K'}, "not a KORU picture"},
      {"a header cut short", header_cut, "KORU header cut short: under 48 bytes"},
      {"no pages", koru_header({.row_bytes = 2, .rows = 3, .pages = 0}), "no pages to draw"},
      {"no rows", koru_header({.row_bytes = 2, .rows = 0, .pages = 1}),
       "its pages have no pixels: 0 rows of 2 bytes"},
      {"no row bytes", koru_header({.row_bytes = 0, .rows = 3, .pages = 1}),
       "its pages have no pixels: 3 rows of 0 bytes"},
      {"negative rows", koru_header({.row_bytes = 2, .rows = -5, .pages = 1}),
       "its pages have no pixels: -5 rows of 2 bytes"},
      {"page 1 past the end",
       koru_header({.row_bytes = 2, .rows = 3, .pages = 1, .table_end = 30000}),
       "page 1 lies past the end of the file"},
      {"page 1 after a table that runs to the end", endless_table,
       "page 1 lies past the end of the file"},
      {"a bomb", bomb(), "page 1 is 262136 x 32767 pixels, over the limit of 134217728"},
      {"a bomb padded to 1 MB", padded_bomb,
       "page 1 is 262136 x 32767 pixels, over the limit of 134217728"},
      {"a tiny file of a huge page", tiny,
       "page 1 is 8192 x 8192 pixels, over the limit of 4210304"},
      // "KORU" at byte 2, but every byte of its header is text.
      {"a text file", bytes_of("# KORU notes: pictures from the club's PC-98, scanned in 1994\n"),
       "not a KORU picture"},
  };
}

TEST(PixbufLoader, EveryBadInputIsAGErrorWithAMessage) {
  for (const BadInput& input : bad_inputs()) {
    SCOPED_TRACE(input.what);
    TempDir dir;
    write_file(dir.file("PIC.KRU"), input.bytes);
    // Opened as a viewer opens it, gdk-pixbuf picks the loader by the MIME
    // type; an empty file has a type of its own, and gdk-pixbuf says so.
    GError* error = nullptr;
    Pixbuf opened(gdk_pixbuf_new_from_file(dir.file("PIC.KRU").c_str(), &error));
    EXPECT_EQ(opened, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message), "");
    g_clear_error(&error);
    // Handed to the loader itself, the loader's own words.
    Pixbuf loaded = load_in_chunks(dir.file("PIC.KRU"), 4096, &error);
    EXPECT_EQ(loaded, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
    EXPECT_EQ(std::string(error->message), input.message);
    g_clear_error(&error);
    // And with nowhere to put the error.
    EXPECT_EQ(load_in_chunks(dir.file("PIC.KRU"), 4096, nullptr), nullptr);
  }
}

TEST(PixbufLoader, APngNamedKruIsNotTakenForKoru) {
  TempDir dir;
  write_file(dir.file("PIC.KRU"), read_file(kSamples + "/BARS4.KRU"));
  torvane_png_page_1(dir, "PIC.KRU");
  write_file(dir.file("picture.kru"), read_file(dir.file("drawn.png")));
  int width = 0, height = 0;
  GdkPixbufFormat* format =
      gdk_pixbuf_get_file_info(dir.file("picture.kru").c_str(), &width, &height);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(name_of(format), "png");
  GError* error = nullptr;
  EXPECT_EQ(load_in_chunks(dir.file("picture.kru"), 4096, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "not a KORU picture");
  g_clear_error(&error);
}

// The module itself, opened as gdk-pixbuf opens it.
class Module {
 public:
  Module() : handle_(dlopen(TORVANE_PIXBUF_MODULE, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    auto fill_vtable =
        reinterpret_cast<GdkPixbufModuleFillVtableFunc>(dlsym(handle_, "fill_vtable"));
    if (fill_vtable != nullptr) fill_vtable(&vtable_);
  }
  ~Module() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool loaded() const { return vtable_.begin_load != nullptr; }
  const GdkPixbufModule& operator*() const { return vtable_; }
  const GdkPixbufModule* operator->() const { return &vtable_; }

 private:
  void* handle_;
  GdkPixbufModule vtable_{};
};

// What the callbacks saw of one load.
struct Seen {
  std::vector<std::pair<int, int>> sizes_told;
  int prepared = 0, updated = 0;
  std::optional<std::pair<int, int>> asked;  // what size_func answers; unchanged where empty
};

void size_told(gint* width, gint* height, gpointer data) {
  Seen& seen = *static_cast<Seen*>(data);
  // gdk_pixbuf_get_file_info's callback asserts this.
  EXPECT_TRUE(*width > 0 && *height > 0) << *width << " x " << *height;
  seen.sizes_told.emplace_back(*width, *height);
  if (seen.asked) std::tie(*width, *height) = *seen.asked;
}
void prepared(GdkPixbuf*, GdkPixbufAnimation* animation, gpointer data) {
  EXPECT_EQ(animation, nullptr);
  ++static_cast<Seen*>(data)->prepared;
}
void updated(GdkPixbuf*, int, int, int, int, gpointer data) { ++static_cast<Seen*>(data)->updated; }

TEST(PixbufModule, ExportsOnlyItsTwoEntryPointsAndNeverSaves) {
  Module module;
  ASSERT_TRUE(module.loaded()) << dlerror();
  EXPECT_NE(module->stop_load, nullptr);
  EXPECT_NE(module->load_increment, nullptr);
  EXPECT_EQ(module->load, nullptr);
  EXPECT_EQ(module->load_animation, nullptr);
  EXPECT_EQ(module->save, nullptr);
  EXPECT_EQ(module->save_to_callback, nullptr);
}

TEST(PixbufModule, FailsWithOrWithoutAGErrorPointerAndStopsCleanly) {
  Module module;
  ASSERT_TRUE(module.loaded()) << dlerror();
  for (const BadInput& input : bad_inputs()) {
    SCOPED_TRACE(input.what);
    for (const bool with_error : {true, false}) {
      Seen seen;
      GError* error = nullptr;
      GError** where = with_error ? &error : nullptr;
      gpointer context = module->begin_load(size_told, prepared, updated, &seen, where);
      ASSERT_NE(context, nullptr);
      const gboolean taken = input.bytes.empty() ||
                             module->load_increment(context, input.bytes.data(),
                                                    static_cast<guint>(input.bytes.size()), where);
      if (!taken && with_error) {
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message), input.message);
        g_clear_error(&error);
      }
      // After a failure stop_load says it again; else it is stop_load that fails.
      EXPECT_FALSE(module->stop_load(context, where));
      if (with_error) {
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(std::string(error->message), input.message);
        g_clear_error(&error);
      }
      // An image may have been handed over before the file ended, never
      // one said to be drawn.
      EXPECT_EQ(seen.updated, 0);
    }
  }
}

TEST(PixbufModule, AStopAtAnyPointEndsTheLoad) {
  Module module;
  ASSERT_TRUE(module.loaded()) << dlerror();
  const Bytes picture = read_file(kSamples + "/BARS4.KRU");
  // Stopped before any byte, inside the header, inside page 1, and after
  // it; with no callbacks at all, as no viewer calls it.
  for (const size_t given : {size_t{0}, size_t{20}, size_t{5000}, picture.size()}) {
    SCOPED_TRACE(given);
    for (const bool with_callbacks : {true, false}) {
      Seen seen;
      GError* error = nullptr;
      gpointer context = with_callbacks
                             ? module->begin_load(size_told, prepared, updated, &seen, &error)
                             : module->begin_load(nullptr, nullptr, nullptr, nullptr, &error);
      ASSERT_NE(context, nullptr);
      if (given > 0) {
        EXPECT_TRUE(
            module->load_increment(context, picture.data(), static_cast<guint>(given), &error));
      }
      const gboolean stopped = module->stop_load(context, &error);
      // Too few bytes for a header is an error; from there on, whatever
      // came is drawn, the rest of the page black.
      EXPECT_EQ(stopped, given >= 48) << message_of(error);
      EXPECT_EQ(error != nullptr, given < 48);
      g_clear_error(&error);
      if (with_callbacks && given >= 48) {
        EXPECT_EQ(seen.sizes_told, (std::vector<std::pair<int, int>>{{320, 200}}));
        EXPECT_EQ(seen.prepared, 1);
        EXPECT_EQ(seen.updated, 1);
      }
    }
  }
}

TEST(PixbufModule, ASizeOfNothingAsksOnlyForTheSize) {
  Module module;
  ASSERT_TRUE(module.loaded()) << dlerror();
  // As gdk_pixbuf_get_file_info asks: 0 x 0 once the size is told. Nothing
  // is made, and the load ends without an error, for a bomb as well.
  for (const Bytes& picture : {read_file(kSamples + "/BARS3.KRU"), bomb()}) {
    Seen seen;
    seen.asked = std::pair{0, 0};
    GError* error = nullptr;
    gpointer context = module->begin_load(size_told, prepared, updated, &seen, &error);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(
        module->load_increment(context, picture.data(), static_cast<guint>(picture.size()), &error))
        << message_of(error);
    EXPECT_TRUE(module->stop_load(context, &error)) << message_of(error);
    EXPECT_EQ(seen.sizes_told.size(), 1u);
    EXPECT_EQ(seen.prepared, 0);
    EXPECT_EQ(seen.updated, 0);
  }
}

// Runs gdk-pixbuf-thumbnailer as a thumbnail host runs it, with at most
// `cpu_seconds` of CPU time: a guard, so that a file that would take
// minutes fails the test instead of holding it up. A sanitized loader needs
// its runtime preloaded into the plain program.
BinaryRun thumbnail(const TempDir& dir, const std::string& input, const std::string& output,
                    int cpu_seconds) {
  const std::string script =
      "ulimit -t " + std::to_string(cpu_seconds) +
      " && { [ -z \"$3\" ] || export LD_PRELOAD=\"$3\" ASAN_OPTIONS=detect_leaks=0; }"
      " && exec \"$0\" -s 128 \"$1\" \"$2\"";
  return run_binary(dir.path(), {"-c", script, kThumbnailer, input, output, kSanitizerRuntime},
                    {.binary = "/bin/sh", .capture_errors = true});
}

// The thumbnail of a bomb too, at once: its image is small, and the rows
// past the end of the file come as one run. At full size it is refused
// (EveryBadInputIsAGErrorWithAMessage).
TEST(PixbufThumbnailer, DrawsTheThumbnailThatTorvanePngDraws) {
  if (kThumbnailer.empty()) GTEST_SKIP() << "gdk-pixbuf-thumbnailer is not installed";
  const std::pair<const char*, Bytes> pictures[] = {
      {"BARS3.KRU", read_file(kSamples + "/BARS3.KRU")},
      {"BARS4.KRU", read_file(kSamples + "/BARS4.KRU")},
      {"BOMB.KRU", bomb()},
  };
  for (const auto& [name, bytes] : pictures) {
    SCOPED_TRACE(name);
    TempDir dir;
    write_file(dir.file(name), bytes);
    const BinaryRun run = thumbnail(dir, name, "thumbnail.png", 5);
    ASSERT_EQ(run.status, 0) << run.errors;  // nor killed for its CPU time
    EXPECT_EQ(decode_png_file(dir.file("thumbnail.png")),
              torvane_png_page_1(dir, name, {"--size", "128"}));
  }
}

// A device or a FIFO named as a picture, whose bytes never end: refused
// once its first bytes are no picture, so that gdk-pixbuf stops reading,
// within seconds and with the loader's words. The writer into the FIFO is
// the script's own child, ended by its PID.
TEST(PixbufThumbnailer, ADeviceOrAFifoWithoutEndIsRefusedSoon) {
  if (kThumbnailer.empty()) GTEST_SKIP() << "gdk-pixbuf-thumbnailer is not installed";
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"/dev/zero",
       "ln -s /dev/zero ZERO.KRU && exec timeout 30 env $preload \"$0\" -s 128 "
       "ZERO.KRU t.png"},
      {"a FIFO of zeros",
       "mkfifo FIFO.KRU && { cat /dev/zero >FIFO.KRU & writer=$!; } &&"
       " timeout 30 env $preload \"$0\" -s 128 FIFO.KRU t.png; status=$?; kill $writer;"
       " exit $status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A sanitized loader needs its runtime preloaded into the thumbnailer.
    const std::string script =
        "preload=${1:+\"LD_PRELOAD=$1 ASAN_OPTIONS=detect_leaks=0\"}; " + c.script;
    const BinaryRun run = run_binary(dir.path(), {"-c", script, kThumbnailer, kSanitizerRuntime},
                                     {.binary = "/bin/sh", .capture_errors = true});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.status, 124) << "held until the timeout";
    EXPECT_NE(run.errors.find("not a KORU picture"), std::string::npos) << run.errors;
  }
}

}  // namespace

}  // namespace torvane

// The private loaders.cache and MIME database must be in place before
// gdk-pixbuf and GIO first look for them.
int main(int argc, char** argv) {
  const std::string files = TORVANE_PIXBUF_TEST_FILES;
  setenv("GDK_PIXBUF_MODULE_FILE", (files + "/loaders.cache").c_str(), 1);
  setenv("XDG_DATA_DIRS", (files + "/share:/usr/local/share:/usr/share").c_str(), 1);
  setenv("XDG_DATA_HOME", (files + "/no-data-home").c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
