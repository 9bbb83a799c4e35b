#include "page_files.h"

#include <emscripten.h>
#include <torvane/torvane.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

constexpr uint64_t kLargestDatBytes = uint64_t{512} << 20;

// The worker's script reads the files and takes the bytes through
// functions that it sets on the module. Offsets and sizes cross as
// doubles, exact far beyond any file's size. While a conversion runs, the
// script sets readPageFileLater, which answers with a promise: the module
// then sleeps until the bytes come (Asyncify), so that the file is read
// by several reads at once, ahead of the conversion, rather than by one
// synchronous read after another.
EM_JS(double, read_page_file, (int32_t id, double offset, void* into, size_t size), {
  const later = Module["readPageFileLater"];
  if (!later) return Module["readPageFile"](id, offset, into, size);
  return Asyncify.handleSleep((wakeUp) => later(id, offset, into, size).then(wakeUp));
});
EM_JS(void, hand_out_dat_bytes, (const void* bytes, size_t size),
      { Module["onDatBytes"](bytes, size); });
EM_JS(void, announce_dat_size, (double size), { Module["onDatSize"](size); });

int read_page_file_at(void* user, uint64_t offset, void* into, size_t count, size_t* got) {
  const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(user));
  // The number of bytes read, or -1 where the File could not be read:
  // the script keeps the browser's words for why.
  const double read = read_page_file(id, static_cast<double>(offset), into, count);
  if (read < 0) return EIO;
  *got = static_cast<size_t>(read);
  return 0;
}

int write_dat_bytes(void*, const void* bytes, size_t size) {
  hand_out_dat_bytes(bytes, size);
  return 0;
}

// The size told is what the script shows progress against.
int begin_dat(void*, uint64_t total_size, uint64_t) {
  announce_dat_size(static_cast<double>(total_size));
  return total_size > kLargestDatBytes ? EFBIG : 0;
}

// The zeros are written, not skipped: the download holds every byte.
constexpr torvane_writer kDatWriter = {nullptr, write_dat_bytes, nullptr, begin_dat, nullptr};

// The script reads and writes these structures by offset (worker_core.js, its
// layout constants): a change of layout must change both.
static_assert(sizeof(void*) == 4 && sizeof(size_t) == 4, "a 32-bit module");
static_assert(offsetof(torvane_info, kind) == 0);
static_assert(offsetof(torvane_info, planes) == 4);
static_assert(offsetof(torvane_info, pages) == 12);
static_assert(offsetof(torvane_info, width) == 16);
static_assert(offsetof(torvane_info, height) == 20);
static_assert(offsetof(torvane_info, row_bytes) == 24);
static_assert(offsetof(torvane_info, dat_shape) == 32);
static_assert(offsetof(torvane_info, dat_header_pages) == 36);
static_assert(offsetof(torvane_info, dat_header_rows) == 40);
static_assert(offsetof(torvane_info, dat_header_row_bytes) == 44);
static_assert(offsetof(torvane_info, file_size) == 48);
static_assert(offsetof(torvane_info, dat_page_bytes) == 56);
static_assert(sizeof(torvane_info) == 64);
static_assert(offsetof(torvane_dat_shape, pages) == 0);
static_assert(offsetof(torvane_dat_shape, rows) == 4);
static_assert(offsetof(torvane_dat_shape, row_bytes) == 8);
static_assert(sizeof(torvane_dat_shape) == 12);
static_assert(offsetof(torvane_draw_options, longest_side) == 0);
static_assert(offsetof(torvane_draw_options, scale_x) == 4);
static_assert(offsetof(torvane_draw_options, scale_y) == 8);
static_assert(offsetof(torvane_draw_options, pixels) == 12);
static_assert(sizeof(torvane_draw_options) == 16);
static_assert(offsetof(torvane_image, width) == 0);
static_assert(offsetof(torvane_image, height) == 4);
static_assert(offsetof(torvane_image, pixels) == 8);
static_assert(offsetof(torvane_image, row_size) == 12);
static_assert(offsetof(torvane_image, colours) == 16);
static_assert(offsetof(torvane_image, palette) == 20);
static_assert(sizeof(torvane_image) == 788);

}  // namespace

extern "C" {

torvane_read_at page_file_reader(void) { return read_page_file_at; }

const torvane_writer* page_dat_writer(void) { return &kDatWriter; }

double page_largest_dat_bytes(void) { return static_cast<double>(kLargestDatBytes); }

}  // extern "C"
