#include "page_files.h"

#include <emscripten.h>
#include <torvane/torvane.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "module_layout.h"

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

}  // namespace

extern "C" {

torvane_read_at page_file_reader(void) { return read_page_file_at; }

const torvane_writer* page_dat_writer(void) { return &kDatWriter; }

double page_largest_dat_bytes(void) { return static_cast<double>(kLargestDatBytes); }

}  // extern "C"
