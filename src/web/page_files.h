#pragma once

// The web page's side of the library's callbacks: a file that the user
// dropped, read where it lies, and a writer whose bytes go back to the
// worker's script as they are made, to become the download. The worker
// calls the library's own functions and hands it these callbacks by the
// addresses that the functions below return; a C function's address is a
// place in the module's table, which the script cannot take itself.

#include <emscripten.h>
#include <stdint.h>
#include <torvane/torvane.h>

#ifdef __cplusplus
extern "C" {
#endif

// Reads the dropped file that the script holds under the id `user` (an
// integer, not a pointer). Each read takes its bytes from the File
// synchronously, as a worker may, so that drawing a page reads that page
// alone, and no file is ever copied whole.
EMSCRIPTEN_KEEPALIVE torvane_read_at page_file_reader(void);

// The writer for a conversion: its bytes and its size go to the module's
// onDatBytes and onDatSize, and a .DAT over page_largest_dat_bytes() is
// refused with EFBIG before anything is made.
EMSCRIPTEN_KEEPALIVE const struct torvane_writer *page_dat_writer(void);

// The most bytes a .DAT made in the page may have. The page holds the
// whole file in the browser's memory until it is saved: this keeps a
// header that declares gigabytes of pages from filling that memory, while
// a picture of the format's most pages (32767 of 320 x 200 pixels, 262 MB
// of .DAT) is still made. A double, as the script takes it.
EMSCRIPTEN_KEEPALIVE double page_largest_dat_bytes(void);

#ifdef __cplusplus
}
#endif
