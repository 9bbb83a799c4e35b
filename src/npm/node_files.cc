#include "node_files.h"

#include <emscripten.h>
#include <torvane/torvane.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

// Offsets and sizes cross as doubles, exact far beyond any file's size.
// The script answers a read with the number of bytes read, or with minus
// an errno value where the read failed.
EM_JS(double, read_node_source, (int32_t id, double offset, void* into, size_t size),
      { return Module["readSource"](id, offset, into, size); });
EM_JS(int, hand_out_dat_bytes, (const void* bytes, size_t size),
      { return Module["onDatBytes"](bytes, size); });
EM_JS(int, hand_out_dat_zeros, (double count), { return Module["onDatZeros"](count); });
EM_JS(int, announce_dat_size, (double total_size, double written_size),
      { return Module["onDatBegin"](total_size, written_size); });
EM_JS(int, announce_dat_page, (int page, int pages),
      { return Module["onDatProgress"](page, pages); });

int read_node_source_at(void* user, uint64_t offset, void* into, size_t count, size_t* got) {
  const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(user));
  const double read = read_node_source(id, static_cast<double>(offset), into, count);
  if (read < 0) return static_cast<int>(-read);
  *got = static_cast<size_t>(read);
  return 0;
}

int write_dat_bytes(void*, const void* bytes, size_t size) { return hand_out_dat_bytes(bytes, size); }

int skip_dat_zeros(void*, uint64_t count) { return hand_out_dat_zeros(static_cast<double>(count)); }

int begin_dat(void*, uint64_t total_size, uint64_t written_size) {
  return announce_dat_size(static_cast<double>(total_size), static_cast<double>(written_size));
}

int dat_progress(void*, int page, int pages) { return announce_dat_page(page, pages); }

constexpr torvane_writer kDatWriter = {nullptr, write_dat_bytes, skip_dat_zeros, begin_dat,
                                       dat_progress};

// The script reads and writes these structures by offset (lib/core.js, its
// layout constants): a change of layout must change both.
static_assert(sizeof(void*) == 4 && sizeof(size_t) == 4, "a 32-bit module");
static_assert(offsetof(torvane_info, kind) == 0);
static_assert(offsetof(torvane_info, planes) == 4);
static_assert(offsetof(torvane_info, colours) == 8);
static_assert(offsetof(torvane_info, pages) == 12);
static_assert(offsetof(torvane_info, width) == 16);
static_assert(offsetof(torvane_info, height) == 20);
static_assert(offsetof(torvane_info, row_bytes) == 24);
static_assert(offsetof(torvane_info, dat_fits) == 28);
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

torvane_read_at node_source_reader(void) { return read_node_source_at; }

const torvane_writer* node_dat_writer(void) { return &kDatWriter; }

}  // extern "C"
