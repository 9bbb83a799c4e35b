// Writes a large KORU picture for the benchmarks: 40-byte rows, 200 rows a
// page, three or four planes, and any page count up to the format's maximum
// of 32767. The plane bytes are pseudo-random, so no kernel can take a
// shortcut on zeros, and every page differs in its first bytes.
//
// The file goes out in writes of 4 MiB. The page cache keeps a file in the
// pieces it was written in: written in stdio's 4 KiB, the same picture read
// 1.5 to 1.7 times as slowly as one written in large blocks, as a copied
// file is, and every figure measured on it said more about the generator
// than about the converter.
//
// usage: make_koru PLANES PAGES FILE

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/koru_format.h"
#include "sample_file.h"

namespace torvane {

namespace {

constexpr int kRowBytes = 40;
constexpr int kRows = 200;
constexpr long kMaxPages = 32767;
constexpr size_t kWriteSize = 4 * 1024 * 1024;

bool parse_count(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && *value >= low && *value <= high;
}

std::vector<uint8_t> make_header(int planes, int pages) {
  const int table_start = static_cast<int>(kSourceHeaderSize);
  const int table_end = table_start + static_cast<int>(kTableRecordSize);
  const int page_stride = kPageLeadBytes + kRows * planes * kRowBytes;
  const auto fields = make_source_header(
      sample_header(planes, kRowBytes, kRows, pages, page_stride, table_start, table_end));
  std::vector<uint8_t> header(fields.begin(), fields.end());
  // One record, the terminator: key -1.
  const uint8_t terminator[kTableRecordSize] = {0xFF, 0xFF, 0x00, 0x00};
  header.insert(header.end(), terminator, terminator + kTableRecordSize);
  return header;
}

}  // namespace

}  // namespace torvane

using namespace torvane;

int main(int argc, char** argv) {
  long planes = 0, pages = 0;
  if (argc != 4 || !parse_count(argv[1], 3, 4, &planes) ||
      !parse_count(argv[2], 1, kMaxPages, &pages)) {
    std::fprintf(stderr, "usage: make_koru PLANES(3|4) PAGES(1-%ld) FILE\n", kMaxPages);
    return 1;
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  std::vector<char> out_buffer(kWriteSize);
  std::setvbuf(out, out_buffer.data(), _IOFBF, out_buffer.size());
  const std::vector<uint8_t> header =
      make_header(static_cast<int>(planes), static_cast<int>(pages));
  bool written = std::fwrite(header.data(), 1, header.size(), out) == header.size();

  // The lead bytes and then the rows of one page.
  std::vector<uint8_t> page(kPageLeadBytes + static_cast<size_t>(kRows * planes * kRowBytes));
  uint32_t state = 0x9E3779B9u;
  for (size_t i = kPageLeadBytes; i < page.size(); ++i) {
    state ^= state << 13;  // xorshift32
    state ^= state >> 17;
    state ^= state << 5;
    page[i] = static_cast<uint8_t>(state >> 24);
  }
  for (long number = 1; number <= pages && written; ++number) {
    write_le16(&page[kPageLeadBytes], static_cast<int>(number));
    written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
  }
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
