// End to end on the file system under the temporary directory: the zeros
// of the rows past a source's end are holes there, so that a picture of a
// few bytes that declares gigabytes of pages converts at once into a file
// of those gigabytes that takes almost no room, byte for byte as before.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/pictures.h"
#include "support/processes.h"
#include "support/reference_converter.h"
#include "support/temp_dir.h"

namespace torvane {

namespace {

// 16 four-plane pages of 4096 rows of 64 bytes, from a 200-byte file: each
// page has one row of bytes (all pages start at 48) and 4 MB of zeros in
// all. The whole of it is compared with the plain rules.
TEST(Holes, ZerosPastTheSourcesEndTakeNoRoomAndReadBackAsZeros) {
  TempDir dir;
  if (!keeps_holes(dir.path())) GTEST_SKIP() << "the file system here keeps no holes";
  Bytes picture = koru_header({.kind = 0x25,
                               .row_bytes = 64,
                               .rows = 4096,
                               .pages = 16,
                               .page_stride = 0,
                               .table_start = 48,
                               .table_end = 44});
  for (int i = 0; i < 152; ++i) picture.push_back(static_cast<uint8_t>(i * 29 + 5));
  picture[49] = 0x80;  // a table of one terminator
  write_file(dir.file("PIC.KRU"), picture);
  const BinaryRun run = run_binary(dir.path(), {"PIC"}, {.cpu_seconds = 10});
  ASSERT_EQ(run.status, 0);
  const Bytes dat = read_file(dir.file("PIC.DAT"));
  EXPECT_EQ(dat, *reference_dat(picture));
  EXPECT_EQ(dat.size(), 10 + 16 * 4096 * 64u);
  EXPECT_LT(bytes_on_disk(dir.file("PIC.DAT")), dat.size() / 8);
}

// The 57-byte picture of 60 pages of 262136 x 32767 pixels: 64.4 GB of .DAT,
// in which only the first row of each page holds bytes: the file's 57 bytes
// as plane 0, masked for row 1 with 0x24 (00100100), planes 1 to 3 lying
// past the end. All the data the file has is read, and every byte of it
// must be what the rules make; every byte that is not zero must be found.
TEST(Holes, AFiftySevenByteBombConvertsAtOnceIntoAFileOfHoles) {
  TempDir dir;
  if (!keeps_holes(dir.path())) GTEST_SKIP() << "the file system here keeps no holes";
  KoruFields fields{.kind = 0x25,
                    .row_bytes = 32767,
                    .rows = 32767,
                    .pages = 60,
                    .page_stride = 0,
                    .table_start = 48,
                    .table_end = -4};
  Bytes picture = koru_header(fields);
  picture.insert(picture.end(), {0xFF, 0xFF, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A});
  ASSERT_EQ(picture.size(), 57u);
  write_file(dir.file("G64.KRU"), picture);
  const BinaryRun run = run_binary(dir.path(), {"G64"}, {.cpu_seconds = 10});
  ASSERT_EQ(run.status, 0);

  const uint64_t page = uint64_t{32767} * 32767;
  const std::string path = dir.file("G64.DAT");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(uint64_t(status.st_size), 10 + 60 * page);
  EXPECT_LT(bytes_on_disk(path), uint64_t{16} << 20);

  // The header and table, as the same picture of one row a page has them
  // but for the low byte of its rows.
  fields.rows = 1;
  Bytes first_rows = *reference_dat(koru_header(fields));
  first_rows.resize(10);
  first_rows[1] = 0xFF;
  for (int page_number = 0; page_number < 60; ++page_number) {
    for (size_t i = 0; i < 32767; ++i)
      first_rows.push_back(i < picture.size() ? picture[i] & 0x24 : 0);
  }
  auto expected_at = [&](uint64_t offset) -> uint8_t {
    if (offset < 10) return first_rows[offset];
    const uint64_t in_page = (offset - 10) % page;
    return in_page < 32767 ? first_rows[10 + (offset - 10) / page * 32767 + in_page] : 0;
  };
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  uint64_t data_bytes = 0;
  size_t nonzero = 0;
  off_t at = 0;
  Bytes chunk(1 << 20);
  while ((at = lseek(fd, at, SEEK_DATA)) >= 0) {
    const off_t hole = lseek(fd, at, SEEK_HOLE);
    ASSERT_GT(hole, at);
    data_bytes += uint64_t(hole - at);
    ASSERT_LT(data_bytes, uint64_t{64} << 20) << "far more data than the rows of bytes";
    for (off_t from = at; from < hole;) {
      const auto count = static_cast<size_t>(std::min<off_t>(hole - from, off_t(chunk.size())));
      ASSERT_EQ(pread(fd, chunk.data(), count, from), static_cast<ssize_t>(count));
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(chunk[i], expected_at(uint64_t(from) + i)) << "at " << from + off_t(i);
        nonzero += chunk[i] != 0;
      }
      from += off_t(count);
    }
    at = hole;
  }
  close(fd);
  // Every byte that is not zero was found in the data.
  EXPECT_EQ(nonzero, static_cast<size_t>(std::count_if(first_rows.begin(), first_rows.end(),
                                                       [](uint8_t b) { return b != 0; })));
}

}  // namespace

}  // namespace torvane
