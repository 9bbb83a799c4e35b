// zlib's deflate linked into the program (zlib_deflate.h).

#include "zlib_deflate.h"

namespace torvane {

int zlib_deflate_init(z_stream* stream, int level, int window_bits, int memory_level,
                      int strategy) {
  return deflateInit2(stream, level, Z_DEFLATED, window_bits, memory_level, strategy);
}

int zlib_deflate(z_stream* stream, int flush) { return deflate(stream, flush); }

int zlib_deflate_end(z_stream* stream) { return deflateEnd(stream); }

}  // namespace torvane
