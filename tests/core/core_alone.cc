// Links the core on its own: decodes a KORU picture held in memory, draws a
// page's rows and converts it to a .DAT, through nothing but the core's byte
// source and sink. A core that reached for the file side, a system header or
// another part would fail to compile or to link here.

#include <cstdint>
#include <vector>

#include "common/byte_io.h"
#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/target_writer.h"
#include "convert/pages.h"
#include "convert/table.h"
#include "draw/picture_layout.h"
#include "draw/picture_rows.h"

namespace {

class MemoryTarget : public torvane::TargetFile {
 public:
  torvane::IoResult write(const uint8_t* bytes, size_t size) override {
    written.insert(written.end(), bytes, bytes + size);
    return torvane::IoResult::success();
  }
  torvane::IoResult commit() override { return torvane::IoResult::success(); }
  std::vector<uint8_t> written;
};

}  // namespace

int main() {
  using namespace torvane;
  SourceHeader header;
  header.kind = kFourPlaneKind;
  header.row_bytes = 2;
  header.rows = 3;
  header.pages = 1;
  header.table_start = 48;
  header.table_end = 48;
  const auto header_bytes = make_source_header(header);
  std::vector<uint8_t> picture(header_bytes.begin(), header_bytes.end());
  picture.insert(picture.end(), {0x00, 0x80, 0x00, 0x00});  // the terminator record
  picture.insert(picture.end(), 4 * 2 * 3, 0xFF);           // one page of set bits

  BytesSource source(picture);
  SourceReader reader(source, 4096);
  const LayoutResult layout = read_picture_layout(reader, picture.size(), {}, {});
  if (layout.status != Status::kOk) return 1;
  PageRows rows(layout.layout, reader);
  rows.start_page(1);
  std::vector<uint8_t> row(rows.spec().width);
  if (!rows.next_row(row.data())) return 1;

  MemoryTarget target;
  TargetWriter writer(target, 4096);
  reader.seek(0);
  if (convert_table(header, reader, writer) != Status::kOk) return 1;
  if (convert_pages(header, reader, writer, [](int32_t, int32_t) { return true; }) != Status::kOk)
    return 1;
  if (!writer.finish().ok()) return 1;
  // Header, FF FF, and three rows of 0xFF: all four planes set every bit.
  return target.written.size() == 8 + 2 + 2 * 3 && target.written.back() == 0xFF ? 0 : 1;
}
