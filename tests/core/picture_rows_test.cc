#include "draw/picture_rows.h"

#include <gtest/gtest.h>

#include "support/pictures.h"

namespace torvane {

namespace {

// The colour index of pixel `x` of the KORU row that starts at `at`, bit by
// bit from the file, zero past its end.
int index_at(const Bytes& file, size_t at, int planes, int row_bytes, int x) {
  int index = 0;
  for (int plane = 0; plane < planes; ++plane) {
    const size_t byte_at = at + static_cast<size_t>(plane * row_bytes + x / 8);
    const int byte = byte_at < file.size() ? file[byte_at] : 0;
    index |= (byte >> (7 - x % 8) & 1) << plane;
  }
  return index;
}

// Pages that claim far more rows than their file holds: the rows the file
// holds are read, and every row from the first that lies wholly past the
// end comes in one run of zeros.
TEST(PageRows, RowsPastTheEndComeAsOneRunOfZeros) {
  struct Case {
    const char* what;
    KoruFields fields;
    size_t file_size;  // the header, then counting bytes
    int page;
    size_t page_start;
    std::vector<uint32_t> runs;  // as next_rows() gives them, asked for all
  };
  const Case cases[] = {
      {"the header alone, its page starting at 0",
       {.kind = 0x25, .row_bytes = 32767, .rows = 32767, .pages = 1, .table_end = -4},
       48,
       1,
       0,
       {1, 32766}},
      {"two and a half rows, then the end",
       {.kind = 0x20, .row_bytes = 5, .rows = 1000, .pages = 1, .table_end = 48},
       52 + 15 * 2 + 7,
       1,
       52,
       {1, 1, 1, 997}},
      {"a second page that starts inside and ends past the end",
       {.kind = 0x20, .row_bytes = 2, .rows = 4, .pages = 2, .page_stride = 10, .table_end = 48},
       52 + 10 + 6 * 2,
       2,
       62,
       {1, 1, 2}},
      {"a page that ends exactly at the end",
       {.kind = 0x25, .row_bytes = 1, .rows = 3, .pages = 1, .table_end = 48},
       52 + 12,
       1,
       52,
       {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = koru_header(c.fields);
    for (size_t at = file.size(); at < c.file_size; ++at)
      file.push_back(static_cast<uint8_t>(at * 37 + 5));
    file.resize(c.file_size);
    MemorySource memory(file);
    SourceReader source(memory);
    const LayoutResult layout = read_picture_layout(source, file.size(), {}, {});
    ASSERT_EQ(layout.status, Status::kOk);
    PageRows rows(layout.layout, source);
    const int planes = c.fields.kind == 0x25 ? 4 : 3;
    const size_t row_length = static_cast<size_t>(planes * c.fields.row_bytes);
    const ImageSpec spec = rows.spec();
    std::vector<uint8_t> row(spec.row_size());
    // Twice, for a page drawn again after another.
    for (int pass = 0; pass < 2; ++pass) {
      rows.start_page(c.page);
      std::vector<uint32_t> runs;
      size_t y = 0;
      while (y < static_cast<size_t>(c.fields.rows)) {
        std::fill(row.begin(), row.end(), 0xEE);
        const uint32_t run = rows.next_rows(row.data(), UINT32_MAX);
        ASSERT_GT(run, 0u);
        for (int x = 0; x < c.fields.row_bytes * 8; ++x) {
          ASSERT_EQ(row[x],
                    index_at(file, c.page_start + y * row_length, planes, c.fields.row_bytes, x))
              << "y " << y << " x " << x;
        }
        runs.push_back(run);
        y += run;
      }
      EXPECT_EQ(runs, c.runs);
    }
  }
}

}  // namespace

}  // namespace torvane
