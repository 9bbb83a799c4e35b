#include "first_page.h"

#include <algorithm>
#include <utility>

#include "common/byte_io.h"
#include "common/source_reader.h"
#include "draw/dat_shape.h"
#include "draw/image.h"
#include "draw/picture_layout.h"
#include "draw/picture_rows.h"

namespace torvane {

namespace {

PageFailure damaged(std::string message) {
  return PageFailure{PageFailure::Kind::kDamaged, std::move(message)};
}

// What a layout problem of a KORU picture means to the one who opened it,
// in torvane-png's words.
PageFailure layout_failure(const LayoutResult& result) {
  const std::string text = picture_problem_text(result);
  return damaged(text.empty() ? "not a picture that can be drawn" : text);
}

// Page 1's full size as the header in `bytes` gives it, with the header's
// fields in `fields`; or why there is none.
std::variant<PageSize, PageFailure> read_header(const std::vector<uint8_t>& bytes,
                                                SourceHeader& fields) {
  BytesSource source(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  SourceReader reader(source, kSourceHeaderSize);
  const KoruHeaderRead header = read_koru_header(reader);
  if (header.status == Status::kNotKoru)
    return PageFailure{PageFailure::Kind::kNotKoru, "not a KORU picture"};
  const LayoutResult result =
      read_picture_layout(reader, bytes.size(), ShapeRequest{}, KoruBeside{});
  if (result.status != Status::kOk) return layout_failure(result);
  fields = header.header;
  return PageSize{static_cast<uint32_t>(result.layout.row_bytes * 8),
                  static_cast<uint32_t>(result.layout.rows)};
}

}  // namespace

void FirstPageReader::take(const uint8_t* bytes, size_t size) {
  // The header first: how much more is kept depends on it.
  if (!header_) {
    const size_t part = std::min(size, kSourceHeaderSize - bytes_.size());
    bytes_.insert(bytes_.end(), bytes, bytes + part);
    bytes += part;
    size -= part;
    if (bytes_.size() < kSourceHeaderSize) return;
    header_ = read_header(bytes_, fields_);
    if (!std::holds_alternative<PageSize>(*header_)) {
      needed_ = kSourceHeaderSize;
    } else {
      page_length_ = static_cast<uint64_t>(fields_.rows) *
                     static_cast<uint64_t>(plane_count(fields_)) *
                     static_cast<uint64_t>(fields_.row_bytes);
      const int32_t offset = page_offset(fields_, 1);
      if (offset >= 0) {
        needed_ = static_cast<uint64_t>(offset) + page_length_;
      } else {
        // Reading goes on from where the table ends; a negative table_start
        // leaves it after the header.
        next_record_ = fields_.table_start >= 0 ? static_cast<uint64_t>(fields_.table_start)
                                                : kSourceHeaderSize;
      }
    }
  }
  size_t kept = size;
  if (needed_) {
    kept = bytes_.size() >= *needed_
               ? 0
               : static_cast<size_t>(std::min<uint64_t>(size, *needed_ - bytes_.size()));
  }
  bytes_.insert(bytes_.end(), bytes, bytes + kept);
  if (!needed_) look_for_table_end();
}

void FirstPageReader::look_for_table_end() {
  while (next_record_ + kTableRecordSize <= bytes_.size()) {
    const uint8_t* record = bytes_.data() + next_record_;
    next_record_ += kTableRecordSize;
    if (is_terminator(record)) {
      needed_ = next_record_ + page_length_;
      if (bytes_.size() > *needed_) bytes_.resize(static_cast<size_t>(*needed_));
      return;
    }
  }
}

std::variant<PageSize, PageFailure> FirstPageReader::page_size() const {
  if (header_) return *header_;
  SourceHeader fields;
  return read_header(bytes_, fields);
}

std::variant<PageSize, PageFailure> FirstPageReader::choose_size(int32_t width, int32_t height) {
  const std::variant<PageSize, PageFailure> size = page_size();
  if (!std::holds_alternative<PageSize>(size)) return size;
  const PageSize full = std::get<PageSize>(size);
  const uint32_t longer = std::max(full.width, full.height);
  const int32_t asked = full.width >= full.height ? width : height;
  longest_ =
      asked > 0 && static_cast<uint32_t>(asked) < longer ? static_cast<uint32_t>(asked) : longer;
  // The scaling decides the size; no row is read to learn it.
  ImageSpec page;
  page.kind = ImageSpec::Kind::kPalette;
  page.width = full.width;
  page.height = full.height;
  const ImageSpec drawn = shrunk_to_fit(ImageStream{page, RowRunSource{}}, longest_).spec;
  // The budget is that of the image made, as torvane-png's is: a viewer's
  // small image of a page that is huge at full size costs what the file
  // holds, since the rows past its end come as one run.
  if (!within_pixel_budget(drawn.width, drawn.height, kPagePixelBudget)) {
    return PageFailure{PageFailure::Kind::kTooLarge, "page 1 is " + std::to_string(drawn.width) +
                                                         " x " + std::to_string(drawn.height) +
                                                         " pixels, over the limit of " +
                                                         std::to_string(kPagePixelBudget)};
  }
  return PageSize{drawn.width, drawn.height};
}

bool FirstPageReader::page_in() const { return needed_ && bytes_.size() >= *needed_; }

std::optional<PageFailure> FirstPageReader::draw(uint8_t* pixels, size_t stride) {
  const uint64_t size = bytes_.size();
  BytesSource source(std::move(bytes_));
  bytes_.clear();
  SourceReader reader(source);
  const LayoutResult result = read_picture_layout(reader, size, ShapeRequest{}, KoruBeside{});
  if (result.status != Status::kOk) return layout_failure(result);
  PageRows rows(result.layout, reader);
  if (rows.lies_past_end(1)) return damaged("page 1 lies past the end of the file");
  const ImageStream image = shrunk_to_fit(rows.stream(), longest_);
  rows.start_page(1);
  const ImageSpec& spec = image.spec;
  std::vector<uint8_t> row(spec.row_size());
  for (uint32_t y = 0; y < spec.height; ++y) {
    if (!image.next_row(row.data())) return damaged("cannot read page 1");
    uint8_t* into = pixels + y * stride;
    if (spec.kind == ImageSpec::Kind::kPalette) {
      spec.colours_of(row.data(), into);
    } else {
      std::copy(row.begin(), row.end(), into);
    }
  }
  return std::nullopt;
}

}  // namespace torvane
