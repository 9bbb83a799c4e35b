#pragma once

// The Node package's side of the library's callbacks: reads of a picture
// that the package's script holds (a file it opened, or bytes it was
// handed), and a writer whose bytes, holes and progress go back to the
// script. The script calls the library's own functions and hands it these
// callbacks by the addresses that the functions below return; a C
// function's address is a place in the module's table, which the script
// cannot take itself.

#include <emscripten.h>
#include <stdint.h>
#include <torvane/torvane.h>

#ifdef __cplusplus
extern "C" {
#endif

// Reads the source that the script holds under the id `user` (an integer,
// not a pointer), synchronously, a slice at a time: nothing is copied whole.
EMSCRIPTEN_KEEPALIVE torvane_read_at node_source_reader(void);

// The writer for a conversion: its bytes go to the module's onDatBytes,
// its zeros to onDatZeros (a file written by the script may leave a hole),
// the .DAT's size to onDatBegin and each page to onDatProgress. Each
// returns 0 or an errno value, as the library's callbacks do.
EMSCRIPTEN_KEEPALIVE const struct torvane_writer *node_dat_writer(void);

#ifdef __cplusplus
}
#endif
