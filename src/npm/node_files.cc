/*
 * Passes the library's C callbacks on to functions that the script has set on Module. The writer's
 * callbacks return the script's answer as their own status, while a read's answer is split into a
 * byte count and a status. No state is kept here: `user` alone tells a read its source.
 */
#include "node_files.h"

#include <emscripten.h>
#include <torvane/torvane.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "module_layout.h"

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
  // The id is the pointer's own value, never followed: id 3 arrives as address 3, and id 0 as
  // null.
  const auto id = static_cast<int32_t>(reinterpret_cast<intptr_t>(user));
  const double read = read_node_source(id, static_cast<double>(offset), into, count);
  // An answer of -5 becomes status 5 and leaves `got` untouched; 0 is a success that read nothing.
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

// Static and constant, so the address given to the script stays good and is not to be freed.
constexpr torvane_writer kDatWriter = {nullptr, write_dat_bytes, skip_dat_zeros, begin_dat,
                                       dat_progress};

}  // namespace

extern "C" {

torvane_read_at node_source_reader(void) { return read_node_source_at; }

const torvane_writer* node_dat_writer(void) { return &kDatWriter; }

}  // extern "C"
