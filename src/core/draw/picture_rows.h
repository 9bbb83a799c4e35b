#pragma once

// The rows of a picture's pages as a PNG takes them.
//
// A .DAT row is its row_bytes bytes as they stand: 8 pixels a byte, the top
// bit leftmost, a set bit black.
//
// A KORU row is read exactly as the converter reads it (the same seeks, the
// same position where a page's offset is negative, and zeros past the end
// of the file), so a page can be set beside its texture.
// Each pixel becomes a colour index, bit k set where plane k has the pixel
// set: plane0 + 2 * plane1 + 4 * plane2 (+ 8 * plane3). The palettes:
//
//   index bit   0 (plane 0)   1 (plane 1)   2 (plane 2)   3 (plane 3)
//   meaning     blue          red           green         bright
//
//   three planes: each set component 0xFF, each clear one 0x00, so
//     0 black, 1 blue, 2 red, 3 magenta, 4 green, 5 cyan, 6 yellow, 7 white;
//   four planes: without plane 3 a set component is 0xAA and a clear one
//     0x00; with it 0xFF and 0x55: 0 black, 7 light grey, 8 dark grey,
//     9 bright blue ... 15 white.
//
// Rows that lie wholly past the end of the file are zeros, known without
// reading, so they come as one run of alike rows: a page whose header
// claims far more rows than the file holds costs what the file holds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/source_reader.h"
#include "image.h"
#include "picture_layout.h"

namespace torvane {

// The palette of a KORU picture of `planes` planes: 8 or 16 colours.
std::vector<PaletteColour> koru_palette(int planes);

// A page of `layout` as an image: ink for a .DAT page, a palette for a
// KORU page.
ImageSpec page_spec(const PictureLayout& layout);

class PageRows {
 public:
  PageRows(const PictureLayout& layout, SourceReader& source);

  // The page as an image: ink for a .DAT page, a palette for a KORU page.
  // A .DAT row is row_bytes bytes, a KORU row one index a pixel.
  ImageSpec spec() const;

  // Moves to the first row of page `page`, counted from 1.
  void start_page(int32_t page);

  // True when page `page` starts at or past the end of the file, so that
  // none of its bytes are there.
  bool lies_past_end(int32_t page) const;

  // The bytes of page `page`'s rows that the file holds, all of them for
  // a page that lies wholly within it.
  uint64_t held_bytes(int32_t page) const;

  // Fills `out` with the next row of the page and returns how many rows
  // from it on are that same row, at most `most`: 1 for a row read from
  // the file, the rest of the page for the zero rows past its end; 0 when
  // reading failed.
  uint32_t next_rows(uint8_t* out, uint32_t most);
  bool next_row(uint8_t* out) { return next_rows(out, 1) != 0; }

  // The rows as an image stream, each page after start_page(); the stream
  // reads through this object, which must outlive it.
  ImageStream stream();

 private:
  uint64_t page_start(int32_t page) const;
  size_t spec_row_size() const;

  const PictureLayout& layout_;
  SourceReader& source_;
  std::vector<uint8_t> scratch_;       // one source row
  std::vector<uint64_t> koru_starts_;  // KORU: where each page starts being read
  int32_t row_ = 0;                    // rows of the page given so far
};

}  // namespace torvane
