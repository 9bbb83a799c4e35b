// Picture bombs: crafted headers of a few dozen bytes whose 16-bit fields
// declare pages of billions of pixels, run end to end through the
// thumbnailer's command line and through the converter. Every field is set
// in turn to 0, 1, 255, 256, 32767 and two negative values, on a picture
// whose pages start inside the file and on one whose pages lie past its
// end. Each run has a small CPU limit as a guard, so that a run without
// end fails instead of hanging the suite; what is checked is the outcome:
// the thumbnail, or the message that says why there is none, and the
// converted file's size and bytes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "png_test_support.h"
#include "support/console_texts.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/reference_converter.h"
#include "support/temp_dir.h"

namespace torvane {

namespace {

constexpr uint64_t kCpuSeconds = 5;
// The converter's targets may be this large; larger ones fail to be
// written, as on a file system that holds no larger file.
constexpr uint64_t kLargestTarget = uint64_t{1} << 40;

// 48 header bytes, a table of one terminator record and five bytes.
Bytes crafted(const KoruFields& fields) {
  Bytes bytes = koru_header(fields);
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A});
  return bytes;
}

int16_t field_at(const Bytes& bytes, size_t at) {
  return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Where the table walk stops, and how many records it read, as the plain
// rules have it: from table_start (after the header where it is negative)
// up to and with the first negative key or the record the file cuts short.
struct TableWalk {
  uint64_t end = 0;
  uint64_t entries = 0;
};
TableWalk walk_table(const Bytes& file, const KoruFields& fields) {
  const uint64_t size = file.size();
  uint64_t at = fields.table_start >= 0 ? static_cast<uint64_t>(fields.table_start) : 48;
  TableWalk walk;
  for (;;) {
    ++walk.entries;
    if (at + 4 > size) {
      walk.end = at < size ? size : at;  // a read moves on by what it delivers
      return walk;
    }
    const bool terminator = field_at(file, at) < 0;
    at += 4;
    if (terminator) {
      walk.end = at;
      return walk;
    }
  }
}

std::vector<KoruFields> crafted_headers() {
  const KoruFields inside{.kind = 0x25,
                          .row_bytes = 32767,
                          .rows = 32767,
                          .pages = 60,
                          .page_stride = 0,
                          .table_start = 48,
                          .table_end = -4};  // page 1 at 0
  KoruFields past = inside;
  past.table_end = 32767;  // page 1 at 32771
  past.page_stride = 32767;
  std::vector<KoruFields> headers;
  for (const KoruFields& base : {inside, past}) {
    for (int KoruFields::*field :
         {&KoruFields::row_bytes, &KoruFields::rows, &KoruFields::pages, &KoruFields::page_stride,
          &KoruFields::table_start, &KoruFields::table_end}) {
      for (int value : {0, 1, 255, 256, 32767, -1, -32768}) {
        KoruFields fields = base;
        fields.*field = value;
        headers.push_back(fields);
      }
    }
  }
  return headers;
}

std::string describe(const KoruFields& f) {
  return "row_bytes " + std::to_string(f.row_bytes) + ", rows " + std::to_string(f.rows) +
         ", pages " + std::to_string(f.pages) + ", page_stride " + std::to_string(f.page_stride) +
         ", table_start " + std::to_string(f.table_start) + ", table_end " +
         std::to_string(f.table_end);
}

TEST(Bombs, TheThumbnailerDrawsOrRefusesEveryCraftedHeaderAtOnce) {
  for (const KoruFields& fields : crafted_headers()) {
    SCOPED_TRACE(describe(fields));
    const Bytes file = crafted(fields);
    const uint64_t size = file.size();
    const int32_t offset = fields.table_end + 4;
    const uint64_t first_page =
        offset >= 0 ? static_cast<uint64_t>(offset) : walk_table(file, fields).end;
    std::string refusal;
    if (fields.pages <= 0) {
      refusal = "no pages to draw";
    } else if (fields.rows <= 0 || fields.row_bytes <= 0) {
      refusal = "its pages have no pixels: " + std::to_string(fields.rows) + " rows of " +
                std::to_string(std::max(fields.row_bytes, 0)) + " bytes";
    } else if (first_page >= size) {
      refusal = "page 1 lies past the end of the file";
    }
    const uint64_t width = uint64_t(std::max(fields.row_bytes, 0)) * 8;
    const uint64_t height = uint64_t(std::max(fields.rows, 0));
    TempDir dir;
    write_file(dir.file("bomb.kru"), file);
    const BinaryRun run = run_binary(
        dir.path(), {"--page", "1", "--size", "128", "-o", "t.png", "bomb.kru"},
        {.cpu_seconds = kCpuSeconds, .binary = TORVANE_PNG_BINARY, .capture_errors = true});
    if (!refusal.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors, "torvane-png: bomb.kru: " + refusal + "\n");
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.errors;
    const uint64_t longer = std::max(width, height);
    auto scaled = [&](uint64_t side) {
      return longer <= 128 ? side : std::max<uint64_t>(1, (side * 128 + longer / 2) / longer);
    };
    const DecodedPng png = decode_png(dir.file("t.png"));
    EXPECT_EQ(png.width, scaled(width));
    EXPECT_EQ(png.height, scaled(height));
  }
}

TEST(Bombs, TheConverterWritesEveryCraftedHeaderAtOnceAndInLittleRoom) {
  for (const KoruFields& fields : crafted_headers()) {
    SCOPED_TRACE(describe(fields));
    const Bytes file = crafted(fields);
    const uint64_t page_bytes =
        fields.pages > 0 && fields.rows > 0 && fields.row_bytes > 0
            ? uint64_t(fields.pages) * uint64_t(fields.rows) * uint64_t(fields.row_bytes)
            : 0;
    const uint64_t size = 8 + 2 * walk_table(file, fields).entries + page_bytes;
    TempDir dir;
    write_file(dir.file("BOMB.KRU"), file);
    const BinaryRun run = run_binary(
        dir.path(), {"BOMB"},
        {.locale = "C.UTF-8", .file_size_limit = kLargestTarget, .cpu_seconds = kCpuSeconds});
    const std::string progress = progress_text(std::max(fields.pages, 0));
    if (size > kLargestTarget) {
      EXPECT_EQ(run.status, 2);
      const std::string failed = expected_message(Message::kWriteFailed, {"BOMB.DAT"});
      ASSERT_GE(run.output.size(), failed.size());
      EXPECT_EQ(run.output.substr(run.output.size() - failed.size()), failed);
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"BOMB.KRU"});
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.output.substr(run.output.size() - 100);
    EXPECT_EQ(run.output, progress);
    struct stat status {};
    ASSERT_EQ(stat(dir.file("BOMB.DAT").c_str(), &status), 0);
    EXPECT_EQ(uint64_t(status.st_size), size);
    // The rows of bytes are a few megabytes at most; the rest are holes
    // where the file system has them.
    if (keeps_holes(dir.path())) {
      EXPECT_LT(bytes_on_disk(dir.file("BOMB.DAT")), uint64_t{64} << 20);
    }
    if (size <= (uint64_t{16} << 20)) {
      EXPECT_EQ(read_file(dir.file("BOMB.DAT")), *reference_dat(file));
    }
  }
}

}  // namespace

}  // namespace torvane
