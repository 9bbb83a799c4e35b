// Writes the fuzzers' seed inputs: small KORU and .DAT files at the edges
// of the formats, one a file, beside the sample pictures that the fuzz run
// adds.
//
// usage: make_seeds DIRECTORY

#include <cstdio>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/koru_format.h"
#include "sample_file.h"

namespace torvane {

namespace {

using Bytes = std::vector<uint8_t>;

struct Fields {
  bool four_planes = false;
  int row_bytes = 1;
  int rows = 1;
  int pages = 1;
  int page_stride = -1;  // -1: the pages' size and their lead bytes
  int table_start = static_cast<int>(kSourceHeaderSize);
  int records = 1;  // the last one a terminator
};

// A header, the table and the pages, their bytes counting up.
Bytes make_picture(const Fields& fields) {
  const int planes = fields.four_planes ? 4 : 3;
  const int page_size = fields.row_bytes * fields.rows * planes;
  const int table_end = fields.table_start + fields.records * static_cast<int>(kTableRecordSize);
  const int page_stride =
      fields.page_stride == -1 ? page_size + kPageLeadBytes : fields.page_stride;
  const auto header =
      make_source_header(sample_header(planes, fields.row_bytes, fields.rows, fields.pages,
                                       page_stride, fields.table_start, table_end));
  Bytes file(header.begin(), header.end());
  for (int record = 0; record < fields.records; ++record) {
    uint8_t bytes[kTableRecordSize];
    write_le16(bytes, record + 1 == fields.records ? -1 : record * 100);
    write_le16(bytes + 2, record * 7 - 9);
    file.insert(file.end(), bytes, bytes + kTableRecordSize);
  }
  const int pages_bytes =
      fields.pages > 0 && page_size > 0 ? fields.pages * (page_size + kPageLeadBytes) : 0;
  for (int i = 0; i < pages_bytes; ++i) file.push_back(static_cast<uint8_t>(i * 37 + 11));
  return file;
}

}  // namespace

}  // namespace torvane

using namespace torvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
    return 1;
  }
  struct Seed {
    const char* name;
    Bytes bytes;
  };
  Bytes header_only = make_picture({.pages = 0, .records = 0});
  Bytes wrong_magic = header_only;
  wrong_magic[koru_offset::kMagic + 3] = 'u';
  Bytes cut_record = make_picture({.pages = 0, .records = 3});
  cut_record.resize(cut_record.size() - 2);
  Bytes truncated = make_picture({.four_planes = true, .row_bytes = 20, .rows = 9, .pages = 3});
  truncated.resize(truncated.size() / 2);
  // .DAT files for torvane-png: header, table with its terminator, pages.
  auto make_dat = [](int row_bytes, int rows, int pages) {
    // clang-format off
    Bytes dat = {static_cast<uint8_t>(row_bytes), static_cast<uint8_t>(rows & 0xFF),
                 static_cast<uint8_t>(pages), 2, 0, 0, 0, 0,  // header: n = 2
                 0x07, 0x04, 0xFF, 0xFF};                      // one entry, the terminator
    // clang-format on
    for (int i = 0; i < row_bytes * rows * pages; ++i) dat.push_back(static_cast<uint8_t>(i * 13));
    return dat;
  };
  Bytes dat_cut = make_dat(3, 5, 2);
  dat_cut.pop_back();
  // Bombs: pages of 262136 x 32767 pixels, from a header, a terminator and
  // a few bytes; page 1 starts at 0.
  auto make_bomb = [](int16_t pages) {
    SourceHeader header;
    header.kind = kFourPlaneKind;
    header.row_bytes = header.rows = 32767;
    header.pages = pages;
    header.table_start = static_cast<int16_t>(kSourceHeaderSize);
    header.table_end = -kPageLeadBytes;
    const auto bytes = make_source_header(header);
    Bytes bomb(bytes.begin(), bytes.end());
    bomb.insert(bomb.end(), {0xFF, 0xFF, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A});
    return bomb;
  };
  const std::vector<Seed> seeds = {
      {"empty", {}},
      {"short-header", Bytes(header_only.begin(), header_only.end() - 1)},
      {"header-only", header_only},
      {"wrong-magic", wrong_magic},
      {"record-cut-short", cut_record},
      {"three-planes", make_picture({.row_bytes = 3, .rows = 7, .pages = 2, .records = 3})},
      {"four-planes", make_picture({.four_planes = true, .row_bytes = 2, .rows = 6})},
      {"block-and-tail", make_picture({.row_bytes = 17, .rows = 3, .pages = 2})},
      {"half-block", make_picture({.four_planes = true, .row_bytes = 9, .rows = 4})},
      {"wide-rows", make_picture({.row_bytes = 255, .rows = 2})},
      {"many-rows", make_picture({.row_bytes = 1, .rows = 300})},
      {"negative-stride",
       make_picture({.row_bytes = 4, .rows = 2, .pages = 3, .page_stride = -20})},
      {"overlapping-pages",
       make_picture({.row_bytes = 4, .rows = 4, .pages = 3, .page_stride = 8})},
      {"negative-table-start", make_picture({.rows = 2, .table_start = -4})},
      {"no-pages", make_picture({.pages = -1, .records = 2})},
      {"truncated-pages", truncated},
      {"dat", make_dat(2, 4, 3)},
      {"dat-rows-above-255", make_dat(1, 300, 1)},
      {"dat-cut-short", dat_cut},
      {"bomb", make_bomb(1)},
      {"bomb-60-pages", make_bomb(60)},
  };
  const std::string directory = argv[1];
  for (const Seed& seed : seeds) {
    const std::string path = directory + "/" + seed.name;
    if (!write_sample_file(path, seed.bytes)) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
