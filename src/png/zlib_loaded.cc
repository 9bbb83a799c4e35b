// zlib's deflate from libz.so.1, loaded the first time an image needs it
// and kept for the rest of the process (zlib_deflate.h).

#include <dlfcn.h>

#include "zlib_deflate.h"

namespace torvane {

namespace {

// The library's calls, or none where it or any of them is missing.
struct Deflate {
  decltype(&deflateInit2_) init = nullptr;
  decltype(&deflate) run = nullptr;
  decltype(&deflateEnd) end = nullptr;
};

const Deflate& loaded() {
  // Made once, by whichever thread asks first.
  static const Deflate calls = [] {
    Deflate found;
    void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return found;
    found.init = reinterpret_cast<decltype(&deflateInit2_)>(dlsym(library, "deflateInit2_"));
    found.run = reinterpret_cast<decltype(&deflate)>(dlsym(library, "deflate"));
    found.end = reinterpret_cast<decltype(&deflateEnd)>(dlsym(library, "deflateEnd"));
    if (found.init == nullptr || found.run == nullptr || found.end == nullptr) return Deflate{};
    return found;
  }();
  return calls;
}

}  // namespace

int zlib_deflate_init(z_stream* stream, int level, int window_bits, int memory_level,
                      int strategy) {
  const Deflate& calls = loaded();
  if (calls.init == nullptr) return Z_VERSION_ERROR;
  // As zlib's own deflateInit2 macro calls it: the version and the size
  // of the stream that this file was compiled with.
  return calls.init(stream, level, Z_DEFLATED, window_bits, memory_level, strategy, ZLIB_VERSION,
                    static_cast<int>(sizeof(z_stream)));
}

int zlib_deflate(z_stream* stream, int flush) { return loaded().run(stream, flush); }

int zlib_deflate_end(z_stream* stream) { return loaded().end(stream); }

}  // namespace torvane
