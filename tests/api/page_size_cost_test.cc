// What asking a page's size costs: it is told from the header and the table
// alone, with no row made for drawing, so that a viewer may ask it of each
// of 32767 pages of 262136 pixels a row. And what bytes handed over a piece
// at a time cost: none kept past what decides. The tests count what
// operator new hands out, in a binary of their own, since it replaces
// operator new there.

#include <gtest/gtest.h>
#include <torvane/torvane.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support/pictures.h"
#include "support/temp_dir.h"

namespace {

std::atomic<size_t> allocated{0};

}  // namespace

void* operator new(size_t size) {
  allocated += size;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }

namespace torvane {
namespace {

TEST(PageSize, MakesNoRowOfThePage) {
  // 32767 pages of 32767 rows of 32767 bytes a plane, from 48 bytes and a
  // terminator: 262136 x 32767 pixels each.
  Bytes picture = koru_header({.kind = 0x25,
                               .row_bytes = 32767,
                               .rows = 32767,
                               .pages = 32767,
                               .table_start = 48,
                               .table_end = -4});
  picture.insert(picture.end(), {0xFF, 0xFF, 0, 0});
  torvane_picture* opened = nullptr;
  torvane_open_memory(picture.data(), picture.size(), &opened);
  ASSERT_NE(opened, nullptr);
  int width = 0, height = 0;
  // The first call settles the picture's layout, once.
  torvane_page_size(opened, 1, 0, &width, &height);
  const size_t before = allocated;
  for (int page = 1; page <= 100; ++page) {
    const torvane_status status = torvane_page_size(opened, page, 0, &width, &height);
    ASSERT_TRUE(status == TORVANE_OK || status == TORVANE_ERR_OVER_PIXEL_LIMIT) << status;
    EXPECT_EQ(width, 262136);
    EXPECT_EQ(height, 32767);
  }
  // Far less than one row of the page, in any form, for all 100 calls.
  EXPECT_LT(allocated - before, size_t{32767});
  torvane_close(opened);
}

// 16 MiB handed over in pieces of 64 KiB after a start that settles what
// is kept: refused bytes, or a KORU page that has all come, keep nothing
// more, so what is allocated is the start's alone, whatever follows it.
TEST(IncrementalCost, BytesPastWhatDecidesAreNotKept) {
  const Bytes bars = read_file(std::string(TORVANE_EXAMPLES) + "/BARS4.KRU");
  struct Case {
    const char* what;
    Bytes start;
    uint8_t filler;
  };
  const Case cases[] = {
      {"zeros, as /dev/zero gives", {}, 0x00},
      {"a text that says KORU", bytes_of("# KORU notes: pictures from the club's PC-98\n"), 'a'},
      {"a KORU picture with bytes after it", bars, 0x5A},
  };
  constexpr size_t kPiece = size_t{64} << 10;
  constexpr size_t kHandedOver = size_t{16} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> piece(kPiece, c.filler);
    const size_t before = allocated;
    torvane_picture* picture = nullptr;
    ASSERT_EQ(torvane_open_incremental(1, &picture), TORVANE_OK);
    torvane_append_bytes(picture, c.start.data(), c.start.size());
    for (size_t given = 0; given < kHandedOver; given += kPiece)
      torvane_append_bytes(picture, piece.data(), piece.size());
    torvane_info info;
    torvane_get_info(picture, &info);
    EXPECT_EQ(info.file_size, c.start.size() + kHandedOver);
    // The bytes that decide, kept as they grew: the picture's 64 KB, or the
    // 64 KiB of zeros within which a .DAT's table would have ended.
    EXPECT_LT(allocated - before, size_t{1} << 20);
    torvane_close(picture);
  }
}

}  // namespace
}  // namespace torvane
