#pragma once

// How a PNG's rows are compressed, chosen for each image from its size
// and, where it is held whole, from a sample of its bytes; and each row's
// filter, where the rows are filtered; with what each choice was measured
// on.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "page_image.h"

namespace torvane {

// The encoder's settings, measured on 70 images: both pages of the
// bundled colour bars (8 and 16 colours), of torvane's .DAT of them
// (ordered textures) and of noise pictures of three and four planes, each
// full size and as thumbnails of 48 to 256 pixels.
//   - No filter gave the smallest file, or one within 3% of it, on every
//     kind but truecolour pages (which are never written), at a third to a
//     half of the time of libpng's adaptive choice: indexed and 1-bit rows
//     hold several pixels a byte, which the byte-wise filters do not line
//     up with, flat areas compress as they are, and the filters made
//     thumbnails 10 to 35% larger.
//   - Level 9 made files 1 to 8% smaller (2% on the whole) in 3 to 7 times
//     the time on the patterned pages; level 1 made them up to 4 times as
//     large.
//   - zlib's filtered and run-length strategies won on noise alone, and
//     lost up to 13% on 1-bit pages.
inline constexpr int kSmallCompressionLevel = 6;
// Half zlib's default hash table and symbol buffer: on those images the
// files came out within 0.7% of the default's (0.04% smaller on the whole),
// and the 32 KB less of table to clear is memory that a process drawing
// one thumbnail pays for page by page.
inline constexpr int kSmallCompressionMemoryLevel = 7;
// Large pages, measured on drawn scenes (bench/make_scene) of 640 x 400
// and 2040 x 2000 pixels, three and four planes, and their .DAT pages,
// against zopflipng's and optipng -o7's smallest:
//   - Level 6 stops its searches too soon for rows that repeat a few rows
//     apart, as ordered dithers do: level 8 made the 2040 x 2000 KORU pages
//     15% smaller in 3 times the time; level 9 gained 1 to 3% more in
//     twice that again.
//   - A small symbol buffer (memory level 4) ends deflate's blocks sooner,
//     so their codes follow the page's parts: 3 to 8% smaller than level
//     7's at level 8, in the same time. zlib's filtered strategy took 1 to
//     2% more off.
//   - Each indexed row's filter chosen by the entropy of the bytes it
//     leaves (Up on most rows) took 6% more off the KORU pages: 1.10 and
//     1.13 times zopflipng's, where no filter left them at 1.18 and 1.19.
//     It made the .DAT pages 5% larger, and so did every filter on the
//     small pages, which keep none.
//   - The .DAT pages, one bit a pixel, came out 1% smaller still at memory
//     level 3; level 9 took 2% off them in twice the time.
// On small pages level 8 took 1.4 times as long for 6% less, so they keep
// level 6.
inline constexpr int kLargeCompressionLevel = 8;
inline constexpr int kLargeInkMemoryLevel = 3;
inline constexpr int kLargeCompressionMemoryLevel = 4;
inline constexpr size_t kLargeImage = 64 * 1024;  // bytes of rows as they go in

// How the rows are compressed, chosen for each image.
struct Encoding {
  int level = kSmallCompressionLevel;
  int memory_level = kSmallCompressionMemoryLevel;
  int strategy = Z_DEFAULT_STRATEGY;
  bool row_filters = false;  // each row's filter chosen, else none
};

// The encoding of an image whose rows, `size` bytes as they go into the
// PNG, are not all known before they are written.
Encoding encoding_for_size(size_t size, PageImage::Pixels pixels);

// The encoding of an image whose rows, `size` bytes as they go into the
// PNG, are all known, of `pixels`; `indexed` where they went in as palette
// indices.
Encoding encoding_for(const uint8_t* rows, size_t size, PageImage::Pixels pixels, bool indexed);

// Chooses each row's filter by the entropy of the bytes it leaves: the
// fewest bits, were each byte coded alone by how often it comes.
class RowFilters {
 public:
  explicit RowFilters(size_t row_size);

  // The filter for `row`, below `above`; rows of one byte a pixel or
  // less, so the pixel to the left is a byte back.
  int choose(const uint8_t* row, const uint8_t* above);

 private:
  void filter(int type, const uint8_t* row, const uint8_t* above);

  size_t row_size_;
  std::vector<uint8_t> filtered_;
  std::vector<float> weights_;  // count log2 count, for each count a row can hold
};

}  // namespace torvane
