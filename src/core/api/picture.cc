// What the calls of every section share: reading a picture's layout, and
// settling an incremental picture once its page has come.

#include "picture.h"

#include <utility>

namespace torvane::api {

Status layout_picture(torvane_picture& picture) {
  picture.drawing.reset();
  picture.rows.reset();
  picture.koru_beside_asked = false;
  KoruBeside beside = [&picture]() -> std::optional<SourceHeader> {
    picture.koru_beside_asked = true;
    return picture.koru_beside;
  };
  picture.layout = read_picture_layout(*picture.reader, picture.file_size, picture.request, beside);
  if (picture.layout.status == Status::kReadFailed) {
    picture.error_number = picture.layout.error;
    picture.read_failed = true;
  }
  const PictureLayout& layout = picture.layout.layout;
  if (picture.layout.status == Status::kOk) picture.rows.emplace(layout, *picture.reader);
  return picture.layout.status;
}

Status settle(torvane_picture& picture) {
  if (!picture.kept) return picture.layout.status;
  const bool refused = picture.kept->refused();
  if (!refused && !picture.ended && !picture.kept->page_in()) return Status::kMoreBytesNeeded;
  picture.bytes_handed = picture.kept->taken();
  std::vector<uint8_t> bytes = picture.kept->release();
  picture.kept.reset();
  picture.file_size = bytes.size();
  picture.source = std::make_unique<BytesSource>(std::move(bytes));
  picture.reader.emplace(*picture.source, ByteBuffer(kDrawingReadBuffer),
                         SourceReader::kLentBlockSize);
  if (refused) {
    // Its first bytes said so, and nothing after them was kept.
    picture.layout = LayoutResult{};
    picture.layout.status = Status::kNotAPicture;
    return picture.layout.status;
  }
  return layout_picture(picture);
}

// What an incremental picture's header tells before its page has come,
// read from the bytes kept where they lie.
LayoutResult header_layout(const KeptPage& kept) {
  MemorySource source(kept.bytes().data(), kept.bytes().size());
  SourceReader reader(source, kSourceHeaderSize);
  return read_picture_layout(reader, kept.bytes().size(), ShapeRequest{}, KoruBeside{});
}

}  // namespace torvane::api
