// Headers that are wrong in one way each, and valid files cut at every
// length: what the layout says of them, what the conversion says, and that
// neither reads past what the source holds.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/target_writer.h"
#include "convert/conversion.h"
#include "draw/picture_layout.h"
#include "support/fakes.h"
#include "support/pictures.h"
#include "support/reference_converter.h"

namespace torvane {

namespace {

// The layout's status for `file`, read both ways a source can be read:
// through the reader's buffer, and borrowed in place, where a read past the
// end would touch memory the source does not own.
Status layout_status(const Bytes& file) {
  std::optional<Status> found;
  for (const bool lends : {false, true}) {
    MemorySource source(file, 0, nullptr, {}, SourceLending{.lends = lends});
    SourceReader reader(source, ByteBuffer(16), lends ? 16 : 0);
    const Status status = read_picture_layout(reader, file.size(), {}, nullptr).status;
    EXPECT_EQ(found.value_or(status), status) << "lent: " << lends;
    found = status;
  }
  return *found;
}

struct Converted {
  Status status;
  Bytes dat;
};

Converted convert(const Bytes& file) {
  MemorySource source(file);
  SourceReader reader(source, 16);
  MemoryTarget target;
  TargetWriter writer(target, 16);
  const Status status =
      convert_picture(reader, file.size(), writer, [](int32_t, int32_t) { return true; });
  EXPECT_TRUE(writer.finish().ok());
  return {status, target.contents()};
}

// A KORU header with one field changed.
Bytes koru_with(int offset, int value) {
  Bytes header = koru_header({.row_bytes = 2, .rows = 3, .pages = 1, .page_stride = 10});
  put_le16(header, static_cast<size_t>(offset), value);
  return header;
}

Bytes koru_with_byte(int offset, uint8_t value) {
  Bytes header = koru_header({.row_bytes = 2, .rows = 3, .pages = 1, .page_stride = 10});
  header[static_cast<size_t>(offset)] = value;
  return header;
}

TEST(InvalidHeaders, KoruHeadersWrongInOneWay) {
  struct Case {
    const char* what;
    Bytes file;
    Status layout;   // what a viewer is told
    Status convert;  // what the converter is told
  };
  Bytes header_cut = koru_header({.row_bytes = 2, .rows = 3, .pages = 1});
  header_cut.resize(47);
  const Case cases[] = {
      {"an empty file", {}, Status::kNotAPicture, Status::kNotKoru},
      {"the magic cut: \"KOR\"", bytes_of(std::string("\0\0KOR", 5)), Status::kNotAPicture,
       Status::kNotKoru},
      {"the magic and not a byte more", bytes_of(std::string("\0\0KORU", 6)),
       Status::kKoruHeaderCut, Status::kNotKoru},
      {"the header one byte short of 48", header_cut, Status::kKoruHeaderCut, Status::kNotKoru},
      {"the magic in lower case", koru_with_byte(2, 'k'), Status::kNotAPicture, Status::kNotKoru},
      {"the magic's last byte wrong", koru_with_byte(5, 'V'), Status::kNotAPicture,
       Status::kNotKoru},
      {"pages 0", koru_with(22, 0), Status::kNoPages, Status::kOk},
      {"pages negative: 0x8000", koru_with(22, 0x8000), Status::kNoPages, Status::kOk},
      {"rows 0", koru_with(16, 0), Status::kNoPixels, Status::kOk},
      {"row_bytes negative: 0xFFFF", koru_with(14, 0xFFFF), Status::kNoPixels, Status::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(layout_status(c.file), c.layout);
    EXPECT_EQ(convert(c.file).status, c.convert);
  }
}

TEST(InvalidHeaders, DatHeadersWrongInOneWay) {
  struct Case {
    const char* what;
    Bytes file;
    Status layout;
  };
  // The header: row_bytes, rows, pages (low bytes), n (2 bytes, LE), 3 reserved.
  const Case cases[] = {
      {"seven bytes: under a header", {4, 1, 1, 2, 0, 0, 0}, Status::kNotAPicture},
      {"reserved byte 5 set",
       {4, 1, 1, 2, 0, 1, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4},
       Status::kNotAPicture},
      {"reserved byte 7 set",
       {4, 1, 1, 2, 0, 0, 0, 1, 0xFF, 0xFF, 1, 2, 3, 4},
       Status::kNotAPicture},
      {"no FF FF, and n = 0", {4, 1, 1, 0, 0, 0, 0, 0, 1, 2, 3, 4}, Status::kNotAPicture},
      {"no FF FF, and n = 4 reaches past the end",
       {4, 1, 1, 4, 0, 0, 0, 0, 1, 2},
       Status::kDatTableCut},
      // n = 2 (02 00) points at the FF FF; read as big-endian it would be
      // 512, past the end, and the file no .DAT at all.
      {"n = 2 points at FF FF, 3 page bytes where 4 fit",
       {4, 1, 1, 2, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3},
       Status::kDatDoesNotFit},
      {"pages 0 and no page bytes", {4, 1, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF}, Status::kNoPages},
      {"rows 0 and no page bytes", {4, 0, 1, 2, 0, 0, 0, 0, 0xFF, 0xFF}, Status::kNoPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(layout_status(c.file), c.layout);
  }
}

// A valid KORU picture cut at every length: under 6 bytes it has no magic,
// under 48 its header is cut; from 48 on it converts as the reference says,
// the rows it lacks as zeros.
TEST(CutFiles, KoruCutAtEveryLength) {
  const Bytes whole = sample_picture(/*four_planes=*/true);
  for (size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
    const Status layout = length < 6    ? Status::kNotAPicture
                          : length < 48 ? Status::kKoruHeaderCut
                                        : Status::kOk;
    EXPECT_EQ(layout_status(cut), layout);
    const Converted converted = convert(cut);
    if (length < 48) {
      EXPECT_EQ(converted.status, Status::kNotKoru);
      EXPECT_TRUE(converted.dat.empty());
    } else {
      EXPECT_EQ(converted.status, Status::kOk);
      EXPECT_EQ(converted.dat, reference_dat(cut));
    }
  }
}

// A valid .DAT cut at every length: under 8 bytes it has no header; inside
// its table, n points past the end; after the table, its page bytes fit its
// shape only once they are all there.
TEST(CutFiles, DatCutAtEveryLength) {
  const std::optional<Bytes> whole = reference_dat(sample_picture(/*four_planes=*/false));
  ASSERT_TRUE(whole);
  const size_t page_bytes = 2 * 7 * 3;  // the sample's pages, rows and row_bytes
  const size_t table_end = whole->size() - page_bytes;
  for (size_t length = 0; length <= whole->size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(whole->begin(), whole->begin() + static_cast<ptrdiff_t>(length));
    const Status expected = length < 8               ? Status::kNotAPicture
                            : length < table_end     ? Status::kDatTableCut
                            : length < whole->size() ? Status::kDatDoesNotFit
                                                     : Status::kOk;
    EXPECT_EQ(layout_status(cut), expected);
  }
}

}  // namespace

}  // namespace torvane
