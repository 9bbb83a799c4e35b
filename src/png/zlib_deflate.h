#pragma once

// zlib's deflate, as the PNG writer calls it: for images that go straight
// through a row at a time, and for noise that gets short codes alone.
// Most images go through libdeflate instead, so a program that is not
// linked whole loads libz.so.1 the first time one needs it
// (zlib_loaded.cc): loading it with the program was 3% of a small page's
// time. A program linked whole has zlib in it (zlib_linked.cc).

#include <zlib.h>

namespace torvane {

// zlib's deflateInit2 with the deflate method; Z_VERSION_ERROR where
// zlib could not be loaded.
int zlib_deflate_init(z_stream* stream, int level, int window_bits, int memory_level,
                      int strategy);
// zlib's deflate and deflateEnd, on a stream that zlib_deflate_init began.
int zlib_deflate(z_stream* stream, int flush);
int zlib_deflate_end(z_stream* stream);

}  // namespace torvane
