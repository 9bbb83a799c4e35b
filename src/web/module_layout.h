#pragma once

// Where the fields of the library's structures lie in a 32-bit module's
// memory. The scripts of the web page's worker (worker_core.js) and of the
// Node package (src/npm/package/lib/core.js) read and write these
// structures by offset: a change of layout must change them too, and
// fails to build here first.

#include <torvane/torvane.h>

#include <cstddef>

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
