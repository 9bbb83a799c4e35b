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
// libdeflate's levels for images held whole, measured on bench/make_scene's
// six kinds (scenes, error-diffused and ordered dithers, line art, text and
// noise) of 640 x 400 and 2040 x 2000 pixels, three and four planes, and
// their .DAT pages, against the smallest of optipng -o7 and zopflipng -m:
//   - Level 9 took a third of the instructions of zlib's level 6 on a
//     small page, for files as small or smaller (BARS4: 305 and 236 B,
//     1.12 and 1.06 times the smallest). Levels 11 and 12 took ten times
//     as long there for 2 bytes. Level 8 made the same files of page 1
//     and 5 bytes more of page 2's 1388, where it took 4.4 million
//     instructions to level 9's 6.6; level 7 made that page 7% larger.
//   - On the large pages levels 9 to 12 came out at 1.10, 1.06, 1.04 and
//     1.03 times the smallest (geometric means; the worst 1.37, 1.34, 1.19
//     and 1.19), in 0.2, 0.6, 1.0 and 1.5 times the time of the zlib level
//     8 with row filters that they replace (24 pages together): level 11
//     is the knee, smaller files than optipng's on most pages at about
//     the old time.
//   - The twelve large .DAT pages, one bit a pixel, came out at 1.00 to
//     1.16 times the smallest at level 11, in 0.92 of the old time; level
//     9 left them at 1.01 to 1.16 and over pnmtopng -compression 9's on
//     five, in 0.19 of it.
//   - Row filters, chosen by entropy, took 4 to 15% off the scenes, line
//     art and diffused KORU pages, and made the ordered dithers 15% larger;
//     Sub on every row, which optipng and zopflipng gave the ordered
//     dithers of sixteen colours, took 9 to 17% off those at level 11
//     (0.99 times the smallest where no filter left 1.19). So each large
//     indexed page is tried all three ways (RowWay) at a fast level on
//     stretches of its rows, and takes the smallest way.
inline constexpr int kSmallLibdeflateLevel = 8;
inline constexpr int kLargeLibdeflateLevel = 11;
// Those .DAT pages take the smaller of levels 10 and 9: level 10 gave 1.00
// to 1.08 times the smallest on them all but the large scene of three
// planes (1.34), where the near-optimal parse lost its way in the long
// runs and level 9 gave 1.14 (level 11, 1.16). The two took 0.7 of level
// 11's time on the large pages; level 9 alone was larger than pnmtopng
// -compression 9's on the diffused and text pages.
inline constexpr int kLargeInkLibdeflateLevel = 10;
inline constexpr int kSecondInkLibdeflateLevel = 9;
// A .DAT page of noise, as the sample tells it: zlib's codes alone left
// the four of bench/make_scene's set 0.1 to 0.2% larger than pnmtopng
// -compression 9's, whose matches find the textures' short runs; level 1
// left them 0.8 to 1.0% smaller than those, in 0.9 of the time. On a KORU
// page of noise it took 1.0 to 1.4 times the time of the short codes, for
// 0.4% less.
inline constexpr int kNoiseInkLibdeflateLevel = 1;
// Noise whose bytes take every value about as often, more than 7.9 bits
// a byte coded alone, is stored: zlib's short codes saved nothing on a
// KORU page of sixteen colours of noise, in 2.6 times the time the
// control's torvane-png took to store it.
inline constexpr double kFlatBits = 7.9;
inline constexpr size_t kLargeInk = 16 * 1024;  // bytes of ink rows
// The level of the trial that picks the rows' way.
inline constexpr int kTrialLibdeflateLevel = 6;

// How the rows of an image go into its PNG: each as it is, each after the
// filter that leaves it the fewest bits (RowFilters), or each after Sub,
// which a dither whose pattern repeats along the row leaves as the same
// few bytes on every row.
enum class RowWay { kAsTheyAre, kChosen, kSub };
// The bytes of each of the trial's stretches of rows, as they go in.
inline constexpr size_t kTrialStretch = 32 * 1024;
// A page whose trial leaves more than 3/16 of its bytes, as error
// diffusion does (22 to 24% on bench/make_scene's, where line art, the
// next, left 15%), is compressed at level 9: level 11 took twice the time
// there for 8% less, where those pages were at 1.09 to 1.10 times the
// smallest at level 9.
inline constexpr double kDenseTrial = 3.0 / 16;
inline constexpr int kDenseLibdeflateLevel = 9;

// How the rows are compressed, chosen for each image: by libdeflate where
// the image is held whole, by zlib where its rows go straight through or
// where only short codes are wanted.
struct Encoding {
  enum class Deflater { kLibdeflate, kZlib };
  Deflater deflater = Deflater::kZlib;
  int level = kSmallCompressionLevel;  // libdeflate's 0 to 12, or zlib's 0 to 9
  int memory_level = kSmallCompressionMemoryLevel;  // zlib's
  int strategy = Z_DEFAULT_STRATEGY;                 // zlib's
  // The second of libdeflate's levels tried, the smaller stream kept;
  // -1 for none.
  int second_level = -1;
  // The rows' way (RowWay) tried on stretches of them; else as they are.
  bool row_filters = false;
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

  // The filter type for `row`, below `above` (null for the first row):
  // 0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth, with the row filtered by it
  // in `out`. Rows of one byte a pixel or less, so the pixel to the left
  // is a byte back.
  int choose(const uint8_t* row, const uint8_t* above, uint8_t* out);

  // `row` filtered by `type` below `above`, into `out`.
  static void filter(int type, const uint8_t* row, const uint8_t* above, size_t size,
                     uint8_t* out);

 private:
  size_t row_size_;
  std::vector<uint8_t> filtered_;
  std::vector<float> weights_;  // count log2 count, for each count a row can hold
};

}  // namespace torvane
