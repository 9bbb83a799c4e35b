// Writes the sample KORU pictures: BARS3.KRU with three planes and BARS4.KRU
// with four, each two pages of 320 x 200 pixels, so that every colour, and
// so every texture the converter makes, shows.
//
//   page 1  vertical bars of every colour, in index order from the left
//   page 2  horizontal bands of every colour, crossed by a disc and a
//           diagonal band whose colours differ from the band beneath them
//
// A pixel's colour index has bit k set when plane k has the pixel set.
//
// usage: korugen DIRECTORY, which is made, with its parents, where it is missing

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/bytes.h"
#include "common/koru_format.h"
#include "sample_file.h"

namespace torvane {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kRowBytes = kWidth / 8;
constexpr int kPages = 2;

struct Record {
  int key;
  int value;
};
// Any content will do; the last record ends the table.
constexpr Record kTable[] = {{1, 120}, {2, -7}, {300, 511}, {-1, 0}};

int colour_at(int page, int x, int y, int colours) {
  if (page == 1) return x * colours / kWidth;
  const int band = y * colours / kHeight;
  const int dx = x - kWidth / 2, dy = y - kHeight / 2;
  if (dx * dx + dy * dy < 70 * 70) return (band + colours / 2) % colours;
  if ((x - 2 * y + 400) / 24 % 6 == 0) return (band + 1) % colours;
  return band;
}

std::vector<uint8_t> make_picture(int planes) {
  const int colours = 1 << planes;
  const int table_start = static_cast<int>(kSourceHeaderSize);
  const int table_end =
      table_start + static_cast<int>(sizeof kTable / sizeof kTable[0] * kTableRecordSize);
  const int page_size = kHeight * planes * kRowBytes;
  const int page_stride = kPageLeadBytes + page_size;

  const auto header = make_source_header(
      sample_header(planes, kRowBytes, kHeight, kPages, page_stride, table_start, table_end));
  std::vector<uint8_t> file(header.begin(), header.end());

  for (const Record& record : kTable) {
    uint8_t bytes[kTableRecordSize];
    write_le16(bytes, record.key);
    write_le16(bytes + 2, record.value);
    file.insert(file.end(), bytes, bytes + kTableRecordSize);
  }
  for (int page = 1; page <= kPages; ++page) {
    file.insert(file.end(), kPageLeadBytes, 0);
    for (int y = 0; y < kHeight; ++y) {
      for (int plane = 0; plane < planes; ++plane) {
        for (int column = 0; column < kRowBytes; ++column) {
          uint8_t byte = 0;
          for (int bit = 0; bit < 8; ++bit) {
            // The top bit of a byte is its leftmost pixel.
            if (colour_at(page, column * 8 + bit, y, colours) >> plane & 1)
              byte |= static_cast<uint8_t>(0x80 >> bit);
          }
          file.push_back(byte);
        }
      }
    }
  }
  return file;
}

}  // namespace

}  // namespace torvane

using namespace torvane;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korugen DIRECTORY\n");
    return 1;
  }
  const std::string directory = argv[1];
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    std::fprintf(stderr, "korugen: %s: %s\n", directory.c_str(), error.message().c_str());
    return 1;
  }
  for (int planes : {3, 4}) {
    const std::string path = directory + "/BARS" + std::to_string(planes) + ".KRU";
    if (!write_sample_file(path, make_picture(planes))) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
