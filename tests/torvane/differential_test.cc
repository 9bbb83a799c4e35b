// The buffered, block-wise conversion against the plain per-byte reference,
// on random pictures: random fields, including negative and overlapping
// page strides and odd row widths, cut at random lengths, and read and
// written through buffers of random sizes, or borrowed in blocks of random
// sizes, so that rows straddle buffer and block edges and the source's end
// at every kind of place.

#include <gtest/gtest.h>

#include <random>

#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/target_writer.h"
#include "convert/pages.h"
#include "convert/table.h"
#include "support/file_fakes.h"
#include "support/pictures.h"
#include "support/reference_converter.h"
#include "torvane/run.h"

namespace torvane {

namespace {

struct RandomPicture {
  Bytes bytes;
  std::string description;
};

RandomPicture random_picture(std::mt19937& random) {
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto chance = [&](int percent) { return pick(1, 100) <= percent; };

  KoruFields fields;
  fields.kind = chance(50) ? 0x25 : pick(0, 255);
  const int planes = fields.kind == 0x25 ? 4 : 3;
  // The widths where the row kernels change: bytes, half blocks, blocks.
  static const int kWidths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 40, 47, 255};
  fields.row_bytes = chance(85) ? kWidths[pick(0, std::size(kWidths) - 1)] : pick(-3, 300);
  fields.rows = chance(90) ? pick(0, 13) : pick(-2, 0);
  fields.pages = chance(90) ? pick(0, 4) : pick(-2, 0);
  const int page_size = std::max(fields.row_bytes, 0) * planes * std::max(fields.rows, 0);
  switch (pick(0, 3)) {
    case 0:
      fields.page_stride = page_size + 4;
      break;  // pages end to end
    case 1:
      fields.page_stride = page_size + pick(5, 40);
      break;  // gaps between pages
    case 2:
      fields.page_stride = pick(0, page_size + 4);
      break;  // pages overlap
    default:
      fields.page_stride = pick(-page_size - 200, -1);
      break;  // pages go backwards
  }
  const int records = pick(0, 6);
  fields.table_start = chance(90) ? 48 : pick(-20, 120);
  fields.table_end = chance(80) ? 48 + 4 * records : pick(-100, 200);

  Bytes picture = koru_header(fields);
  for (int record = 0; record < records; ++record) {
    const int key = record + 1 == records && chance(70) ? pick(-32768, -1) : pick(0, 32767);
    for (int value : {key, pick(-32768, 32767)}) {
      picture.push_back(static_cast<uint8_t>(value & 0xFF));
      picture.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
    }
  }
  const int pages_bytes = std::max(fields.pages, 0) * (page_size + 40) + 64;
  for (int i = 0; i < pages_bytes; ++i) picture.push_back(static_cast<uint8_t>(pick(0, 255)));
  // Cut it short half of the time, but never inside the header.
  if (chance(50)) picture.resize(static_cast<size_t>(pick(48, static_cast<int>(picture.size()))));

  RandomPicture result{std::move(picture), ""};
  result.description =
      "kind " + std::to_string(fields.kind) + " row_bytes " + std::to_string(fields.row_bytes) +
      " rows " + std::to_string(fields.rows) + " pages " + std::to_string(fields.pages) +
      " stride " + std::to_string(fields.page_stride) + " table " +
      std::to_string(fields.table_start) + ".." + std::to_string(fields.table_end) + " size " +
      std::to_string(result.bytes.size());
  return result;
}

// The table and page phases with buffers of the given sizes, and the source
// borrowed from in blocks of `lent_block` bytes (0: read through the buffer).
Bytes convert_in_memory(const Bytes& picture, size_t read_buffer, size_t write_buffer,
                        size_t lent_block, int read_instead_every = 0) {
  MemorySource source_file(
      picture, 0, nullptr, {},
      SourceLending{.lends = lent_block > 0, .read_instead_every = read_instead_every});
  MemoryTarget target_file;
  SourceReader source(source_file, ByteBuffer(read_buffer), lent_block);
  uint8_t scratch[kSourceHeaderSize];
  const SourceHeader header = parse_source_header(source.take(kSourceHeaderSize, scratch).bytes);
  TargetWriter target(target_file, write_buffer);
  EXPECT_EQ(convert_table(header, source, target), Status::kOk);
  EXPECT_EQ(convert_pages(header, source, target, [](int32_t, int32_t) { return true; }),
            Status::kOk);
  EXPECT_TRUE(target.finish().ok());
  return target_file.contents();
}

TEST(Differential, BufferedConversionMatchesThePlainFormula) {
  std::mt19937 random(20261220);
  static const size_t kBufferSizes[] = {1, 3, 16, 17, 64, 1000, 65536};
  // Half of the time read, else borrowed in blocks of these sizes.
  static const size_t kLentBlocks[] = {0, 0, 0, 0, 1, 3, 17, 64, 1000, 65536};
  for (int trial = 0; trial < 3000; ++trial) {
    const RandomPicture picture = random_picture(random);
    const std::optional<Bytes> expected = reference_dat(picture.bytes);
    ASSERT_TRUE(expected.has_value());
    const size_t read_buffer = kBufferSizes[random() % std::size(kBufferSizes)];
    const size_t write_buffer = kBufferSizes[random() % std::size(kBufferSizes)];
    const size_t lent_block = kLentBlocks[random() % std::size(kLentBlocks)];
    // A third of the borrowed conversions read some blocks, as from a file
    // mapped partly in small pages.
    const int read_instead_every = trial % 3 == 0 ? static_cast<int>(random() % 3) + 1 : 0;
    ASSERT_EQ(convert_in_memory(picture.bytes, read_buffer, write_buffer, lent_block,
                                read_instead_every),
              *expected)
        << "trial " << trial << ": " << picture.description << ", buffers " << read_buffer
        << " and " << write_buffer << ", lent blocks " << lent_block << ", every "
        << read_instead_every << " read";
  }
}

TEST(Differential, WholeRunMatchesThePlainFormula) {
  std::mt19937 random(4096);
  for (int trial = 0; trial < 500; ++trial) {
    const RandomPicture picture = random_picture(random);
    FakeFileSystem files;
    files.files["PIC.KRU"] = picture.bytes;
    files.source_lending.lends = trial % 2 == 0;  // as a mapped file, or read
    RecordingSink sink;
    Console console(sink, MessageTexts::for_codeset("UTF-8"), /*immediate=*/false);
    ASSERT_EQ(run_torvane({"PIC"}, files, console), kExitSuccess) << picture.description;
    ASSERT_EQ(files.files["PIC.DAT"], *reference_dat(picture.bytes))
        << "trial " << trial << ": " << picture.description;
  }
}

}  // namespace

}  // namespace torvane
