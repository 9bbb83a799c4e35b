// A glycin loader, driven by glycin itself as Loupe drives it: libglycin
// (libglycin-1 for the 1+ loader, libglycin-2 for the 2+ one, the same
// calls) finds the loader through a conf.d of the tests' own
// (GLYCIN_DATA_DIR), tells KORU pictures by the MIME type from a MIME
// database of their own (XDG_DATA_DIRS), and runs the loader in its
// bubblewrap sandbox, with its seccomp filter and memory limit. The frames
// are compared pixel by pixel with what the built torvane-png draws.

#include <fcntl.h>
#include <glycin.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace torvane {

namespace {

const std::string kSamples = TORVANE_EXAMPLES;
// Longer than any load of a small picture should take, sandbox and all.
constexpr auto kQuickly = std::chrono::seconds(5);

// An image's size and its pixels as red, green, blue, row by row.
struct Rgb {
  int width = 0, height = 0;
  Bytes pixels;
  bool operator==(const Rgb&) const = default;
};

// What glycin made of a file: the image, or its error.
struct Loaded {
  std::optional<Rgb> image;
  std::string mime_type;
  std::string error;
  std::chrono::duration<double> took{};
};

Rgb rgb_of(GlyFrame* frame) {
  Rgb rgb;
  rgb.width = int(gly_frame_get_width(frame));
  rgb.height = int(gly_frame_get_height(frame));
  const size_t stride = gly_frame_get_stride(frame);
  EXPECT_EQ(gly_frame_get_memory_format(frame), GLY_MEMORY_R8G8B8);
  GBytes* bytes = gly_frame_get_buf_bytes(frame);
  size_t size = 0;
  const auto* pixels = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size));
  EXPECT_GE(size, stride * size_t(rgb.height));
  for (int y = 0; y < rgb.height && stride * size_t(y + 1) <= size; ++y)
    rgb.pixels.insert(rgb.pixels.end(), pixels + stride * y, pixels + stride * y + 3 * rgb.width);
  return rgb;
}

// What glycin made of a file: `frames` frames one after another, each the
// next; or the error that the first failure gave.
struct LoadedFrames {
  std::vector<Rgb> frames;
  std::string mime_type;
  std::string error;
  std::chrono::duration<double> took{};
};

LoadedFrames frames_through_glycin(const std::string& path, int frames) {
  LoadedFrames loaded;
  const auto started = std::chrono::steady_clock::now();
  GFile* file = g_file_new_for_path(path.c_str());
  GlyLoader* loader = gly_loader_new(file);
  gly_loader_set_sandbox_selector(loader, GLY_SANDBOX_SELECTOR_BWRAP);
  GError* error = nullptr;
  GlyImage* image = gly_loader_load(loader, &error);
  if (image != nullptr) loaded.mime_type = gly_image_get_mime_type(image);
  for (int count = 0; image != nullptr && count < frames && error == nullptr; ++count) {
    GlyFrame* frame = gly_image_next_frame(image, &error);
    if (frame == nullptr) break;
    loaded.frames.push_back(rgb_of(frame));
    g_object_unref(frame);
  }
  if (error != nullptr) loaded.error = error->message;
  g_clear_error(&error);
  if (image != nullptr) g_object_unref(image);
  g_object_unref(loader);
  g_object_unref(file);
  loaded.took = std::chrono::steady_clock::now() - started;
  return loaded;
}

Loaded load_through_glycin(const std::string& path) {
  LoadedFrames frames = frames_through_glycin(path, 1);
  Loaded loaded;
  if (!frames.frames.empty()) loaded.image = frames.frames.front();
  loaded.mime_type = frames.mime_type;
  loaded.error = frames.frames.empty() && frames.error.empty() ? "(no GError)" : frames.error;
  loaded.took = frames.took;
  return loaded;
}

// A page of `picture` as the built torvane-png draws it, as a PPM file,
// its longer side at most `size` where that is given; or nothing where
// torvane-png refuses it.
std::optional<Rgb> torvane_png_page(const TempDir& dir, const std::string& picture, int page,
                                    int size = 0) {
  std::vector<std::string> arguments = {"--page", std::to_string(page), "--format", "pnm",
                                        "-o", "-", picture};
  if (size > 0) arguments.insert(arguments.begin(), {"--size", std::to_string(size)});
  const BinaryRun run = run_binary(dir.path(), arguments,
                                   {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
  if (run.status != 0) return std::nullopt;
  // "P6\nWIDTH HEIGHT\n255\n" and the pixels.
  Rgb rgb;
  int maxval = 0, consumed = 0;
  if (std::sscanf(run.output.c_str(), "P6 %d %d %d%n", &rgb.width, &rgb.height, &maxval,
                  &consumed) != 3 || maxval != 255) {
    ADD_FAILURE() << "torvane-png wrote no PPM for " << picture;
    return std::nullopt;
  }
  const size_t start = size_t(consumed) + 1;
  rgb.pixels.assign(run.output.begin() + long(start), run.output.end());
  EXPECT_EQ(rgb.pixels.size(), size_t(rgb.width) * size_t(rgb.height) * 3);
  return rgb;
}

std::optional<Rgb> torvane_png_page_1(const TempDir& dir, const std::string& picture) {
  return torvane_png_page(dir, picture, 1);
}

void expect_pixels_of_torvane_png(const TempDir& dir, const std::string& picture) {
  const std::optional<Rgb> expected = torvane_png_page_1(dir, picture);
  ASSERT_TRUE(expected.has_value()) << picture;
  const Loaded loaded = load_through_glycin(dir.file(picture));
  ASSERT_TRUE(loaded.image.has_value()) << picture << ": " << loaded.error;
  EXPECT_EQ(loaded.mime_type, "image/x-koru");
  EXPECT_EQ(loaded.image->width, expected->width) << picture;
  EXPECT_EQ(loaded.image->height, expected->height) << picture;
  EXPECT_TRUE(*loaded.image == *expected) << picture << ": the pixels differ from torvane-png's";
}

TEST(GlycinLoader, DrawsTheSamplesWithThePixelsOfTorvanePng) {
  TempDir dir;
  for (const char* name : {"BARS3.KRU", "BARS4.KRU"}) {
    write_file(dir.file(name), read_file(kSamples + "/" + name));
    expect_pixels_of_torvane_png(dir, name);
  }
}

TEST(GlycinLoader, DrawsPicturesWhoseBytesAllDifferAsTorvanePngDoes) {
  TempDir dir;
  int made = 0;
  for (const bool four_planes : {false, true}) {
    for (const int row_bytes : {1, 3, 8}) {
      const std::string name = "PIC" + std::to_string(made++) + ".KRU";
      write_file(dir.file(name), sample_picture(four_planes, row_bytes, 5, 2));
      expect_pixels_of_torvane_png(dir, name);
    }
  }
}

TEST(GlycinLoader, RefusesABombAtOnceWithThePixelLimit) {
  TempDir dir;
  // 48 bytes that declare one page of 262136 x 32767 pixels.
  write_file(dir.file("BOMB.KRU"),
             koru_header({.kind = 0x25, .row_bytes = 32767, .rows = 32767, .pages = 1,
                          .table_start = 48, .table_end = -4}));
  const Loaded loaded = load_through_glycin(dir.file("BOMB.KRU"));
  EXPECT_FALSE(loaded.image.has_value());
  EXPECT_NE(loaded.error.find("over the limit"), std::string::npos) << loaded.error;
  EXPECT_LT(loaded.took, kQuickly);
}

TEST(GlycinLoader, ACutPictureIsRefusedOrDrawnAsTorvanePngDrawsIt) {
  TempDir dir;
  const Bytes whole = read_file(kSamples + "/BARS4.KRU");
  std::vector<size_t> lengths = {1, 2, 6, 20, 47, 48, 49, 60, 100};
  for (size_t length = 200; length < whole.size(); length += whole.size() / 7) lengths.push_back(length);
  for (const size_t length : lengths) {
    const std::string name = "CUT" + std::to_string(length) + ".KRU";
    write_file(dir.file(name), Bytes(whole.begin(), whole.begin() + long(length)));
    const std::optional<Rgb> expected = torvane_png_page_1(dir, name);
    const Loaded loaded = load_through_glycin(dir.file(name));
    EXPECT_LT(loaded.took, kQuickly) << name;
    if (!expected.has_value()) {
      EXPECT_FALSE(loaded.image.has_value()) << name << ": torvane-png refuses it, glycin drew it";
    } else {
      ASSERT_TRUE(loaded.image.has_value()) << name << ": " << loaded.error;
      EXPECT_TRUE(*loaded.image == *expected) << name << ": the pixels differ from torvane-png's";
    }
  }
}

TEST(GlycinLoader, ATextFileIsAnErrorAtOnce) {
  TempDir dir;
  std::string long_text;
  for (int line = 0; line < 200; ++line) long_text += "a line of text, line " + std::to_string(line) + "\n";
  for (const std::string& text : {std::string("hello, world\n"), long_text}) {
    write_file(dir.file("TEXT.KRU"), bytes_of(text));
    const Loaded loaded = load_through_glycin(dir.file("TEXT.KRU"));
    EXPECT_FALSE(loaded.image.has_value()) << text.substr(0, 20);
    EXPECT_FALSE(loaded.error.empty());
    EXPECT_LT(loaded.took, kQuickly);
  }
}


TEST(GlycinLoader, GivesEachPageAsTheNextFrameThenPage1Again) {
  TempDir dir;
  write_file(dir.file("PAGES.KRU"), sample_picture(true, 3, 5, 3));
  const LoadedFrames loaded = frames_through_glycin(dir.file("PAGES.KRU"), 4);
  ASSERT_EQ(loaded.frames.size(), 4u) << loaded.error;
  for (const int page : {1, 2, 3}) {
    const std::optional<Rgb> expected = torvane_png_page(dir, "PAGES.KRU", page);
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(loaded.frames[size_t(page - 1)] == *expected) << "page " << page;
  }
  EXPECT_TRUE(loaded.frames[3] == loaded.frames[0]) << "after the last page, page 1";
}

// /dev/zero under a picture's name: glycin streams it to the loader without
// end, and the loader refuses it from its first bytes.
TEST(GlycinLoader, RefusesAStreamWithoutEndFromItsFirstBytes) {
  TempDir dir;
  ASSERT_EQ(symlink("/dev/zero", dir.file("ZERO.KRU").c_str()), 0);
  const Loaded loaded = load_through_glycin(dir.file("ZERO.KRU"));
  EXPECT_FALSE(loaded.image.has_value());
  EXPECT_FALSE(loaded.error.empty());
  EXPECT_LT(loaded.took, kQuickly);
}

#if TORVANE_GLYCIN_MAJOR < 2
// A FIFO whose writer sent half a picture and waits: the loader gives up
// after its wait for bytes, and glycin says why. glycin 2 reads such a
// stream itself before it starts a loader, and waits there as long as the
// writer does; the loader's wait is tested against the fake glycin
// (glycin_peer_test.cc) for both protocols.
TEST(GlycinLoader, GivesUpAFifoWhoseWriterStops) {
  TempDir dir;
  const std::string fifo = dir.file("FIFO.KRU");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Bytes bars = read_file(kSamples + "/BARS4.KRU");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    if (write(fd, bars.data(), bars.size() / 2) < 0) ADD_FAILURE() << "the FIFO took nothing";
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    close(fd);
  });
  const Loaded loaded = load_through_glycin(fifo);
  done = true;
  // Where glycin itself never opened the FIFO, its writer waits to open it.
  const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (unblock >= 0) close(unblock);
  EXPECT_FALSE(loaded.image.has_value());
  EXPECT_LT(loaded.took, std::chrono::seconds(30)) << loaded.error;
}
#endif

#if TORVANE_GLYCIN_MAJOR >= 2
// glycin 2's frame requests carry a scale: the page comes scaled down by
// area averaging, as torvane-png --size draws it.
TEST(GlycinLoader, DrawsAScaledFrameAsTorvanePngDrawsItsSize) {
  TempDir dir;
  write_file(dir.file("BARS4.KRU"), read_file(kSamples + "/BARS4.KRU"));
  GFile* file = g_file_new_for_path(dir.file("BARS4.KRU").c_str());
  GlyLoader* loader = gly_loader_new(file);
  gly_loader_set_sandbox_selector(loader, GLY_SANDBOX_SELECTOR_BWRAP);
  GError* error = nullptr;
  GlyImage* image = gly_loader_load(loader, &error);
  ASSERT_NE(image, nullptr) << error->message;
  GlyFrameRequest* request = gly_frame_request_new();
  gly_frame_request_set_scale(request, 100, 100);
  GlyFrame* frame = gly_image_get_specific_frame(image, request, &error);
  ASSERT_NE(frame, nullptr) << error->message;
  const Rgb scaled = rgb_of(frame);
  const std::optional<Rgb> expected = torvane_png_page(dir, "BARS4.KRU", 1, 100);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(scaled.width, expected->width);
  EXPECT_EQ(scaled.height, expected->height);
  EXPECT_TRUE(scaled == *expected) << "the pixels differ from torvane-png --size 100";
  g_object_unref(frame);
  g_object_unref(request);
  g_object_unref(image);
  g_object_unref(loader);
  g_object_unref(file);
}
#endif

}  // namespace

}  // namespace torvane

int main(int argc, char** argv) {
  // glycin 1 writes the picture to the loader from a thread of its own with
  // write(), which raises SIGPIPE once a loader has read what decided and
  // closed its end: a client ignores SIGPIPE, as Loupe and every program in
  // Rust do.
  signal(SIGPIPE, SIG_IGN);
  // Before glycin or GIO reads either.
  const std::string files = TORVANE_GLYCIN_TEST_FILES;
  setenv("GLYCIN_DATA_DIR", files.c_str(), 1);
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  const std::string share = files + "/share:" + (data_dirs ? data_dirs : "/usr/local/share:/usr/share");
  setenv("XDG_DATA_DIRS", share.c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
