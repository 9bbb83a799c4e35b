/*
 * Opens a picture through the torvane library, draws its pages as 32-bit pixels and writes a KORU
 * picture out as a .DAT. When opening fails, open() still returns a document, with the reason in
 * problem_, and draw_page() hands that text back while showable() is false. The library reaches
 * the source and the target through callbacks, whose `user` pointer carries the object to work on.
 * draw_page() and save_dat() hold one mutex for their whole length, as both drive the same
 * picture_ handle.
 */
#include "picture_document.h"

#include <cstring>
#include <new>

#include "messages/messages.h"
#include "texts.h"

namespace torvane::viewer {

namespace {

// Atomic, so that documents opened on different threads still get different serials.
std::atomic<uint64_t> next_serial{1};

// read_at() gives a byte count or a negated error number: 100 comes back as 0 with `got` set to
// 100, -5 as 5 with `got` untouched.
int read_source(void* user, uint64_t offset, void* into, size_t count, size_t* got) {
  const int64_t read =
      static_cast<ByteSource*>(user)->read_at(offset, static_cast<uint8_t*>(into), count);
  if (read < 0) return static_cast<int>(-read);
  *got = static_cast<size_t>(read);
  return 0;
}

std::string last_component(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every status but the ambiguous one is worded as a shape that does not fit, so callers pass only
// these two.
std::string shape_problem(torvane_status status, const std::vector<torvane_dat_shape>& shapes) {
  if (status == TORVANE_ERR_SHAPE_AMBIGUOUS) {
    return format_text(_("Several shapes fit this .DAT: %s. Choose one in the Shape list."),
                       shapes_text(shapes).c_str());
  }
  return format_text(_("The shape asked for fits none of this .DAT's: %s"),
                     shapes_text(shapes).c_str());
}

// The first bytes of the KORU picture that torvane would have read to write
// the .DAT `path`, where one lies beside it under any case of its name.
std::vector<uint8_t> koru_header_beside(FileSystem& files, const std::string& path) {
  char koru_name[4096];
  if (torvane_names(path.c_str(), koru_name, sizeof koru_name, nullptr, 0) != TORVANE_OK) {
    return {};
  }
  OpenedSource opened = open_source_any_case(files, koru_name);
  if (!opened.source) return {};
  std::vector<uint8_t> header(48);
  const int64_t read = opened.source->read_at(0, header.data(), header.size());
  // A short file and a negative error both end here. The cast keeps the comparison signed: as a
  // size_t, -1 would pass for a huge count.
  if (read < static_cast<int64_t>(header.size())) return {};
  return header;
}

}  // namespace

// Each step that yields a status replaces the one before: opening, then the header of a KORU
// picture beside the file, then the shape asked for. The last one decides status_ and the problem
// text.
std::shared_ptr<PictureDocument> PictureDocument::open(
    FileSystem& files, const std::string& path, const std::optional<torvane_dat_shape>& shape,
    uint64_t max_pixels) {
  std::shared_ptr<PictureDocument> document(new PictureDocument());
  document->serial_ = next_serial++;
  document->path_ = path;
  OpenedSource opened = files.open_source(path);
  if (!opened.source) {
    document->problem_ = format_text(_("It cannot be read: %s"), std::strerror(opened.error));
    return document;
  }
  const int64_t size = opened.source->size();
  if (size < 0) {
    document->problem_ =
        format_text(_("It cannot be read: %s"), std::strerror(static_cast<int>(-size)));
    return document;
  }
  // The document takes the source before the reader gets its raw pointer, since the reader goes on
  // using it after open() returns.
  document->source_ = std::move(opened.source);
  torvane_status status = torvane_open_reader(static_cast<uint64_t>(size), read_source,
                                              document->source_.get(), &document->picture_);
  // The handle decides here, not the status: an error that comes with a handle, such as an
  // ambiguous shape, is dealt with below.
  if (!document->picture_) {
    document->problem_ = torvane_strerror(status);
    return document;
  }
  torvane_set_max_pixels(document->picture_, max_pixels);
  if (torvane_wants_koru_beside(document->picture_)) {
    const std::vector<uint8_t> header = koru_header_beside(files, path);
    if (!header.empty()) {
      status = torvane_set_koru_beside(document->picture_, header.data(), header.size());
    }
  }
  // Noted before a requested shape replaces the status, so the choices stay on offer after one has
  // been picked.
  if (status == TORVANE_ERR_SHAPE_AMBIGUOUS) {
    document->shape_choices_ = listed_shapes(document->picture_);
  }
  if (shape) {
    status = torvane_set_dat_shape(document->picture_, shape->pages, shape->rows, shape->row_bytes);
  }
  document->status_ = status;
  // Read once the shape is settled, because the problem text, facts() and shape() all draw on it.
  torvane_get_info(document->picture_, &document->info_);
  if (status == TORVANE_ERR_SHAPE_AMBIGUOUS || status == TORVANE_ERR_SHAPE_UNMATCHED) {
    document->problem_ = shape_problem(status, listed_shapes(document->picture_));
  } else if (status != TORVANE_OK) {
    document->problem_ =
        picture_problem_text(status, document->info_, torvane_error_number(document->picture_));
  }
  return document;
}

// The body runs before the members are destroyed, so the reader closes while the source it points
// to still exists.
PictureDocument::~PictureDocument() { torvane_close(picture_); }

std::string PictureDocument::name() const { return last_component(path_); }

std::string PictureDocument::facts() const {
  const torvane_info& info = info_;
  std::string facts;
  if (info.kind == TORVANE_KORU) {
    facts = format_text(_("KORU picture · %d planes, %d colours"), info.planes, info.colours);
  } else if (info.kind == TORVANE_DAT) {
    facts = _(".DAT picture · black ink on white");
  } else {
    return _("Not a picture");
  }
  // The page count alone picks the plural: 1 page gives "1 page of 640 × 400 pixels".
  facts += " · " + format_text(P_("%d page of %d × %d pixels", "%d pages of %d × %d pixels",
                                  static_cast<unsigned long>(info.pages)),
                               info.pages, info.width, info.height);
  facts += " · " + format_text(P_("%llu byte", "%llu bytes", info.file_size),
                               static_cast<unsigned long long>(info.file_size));
  return facts;
}

// The height serves as the shape's rows, so the result can be given to open() as its `shape`.
std::optional<torvane_dat_shape> PictureDocument::shape() const {
  if (info_.kind != TORVANE_DAT || !showable()) return std::nullopt;
  return torvane_dat_shape{info_.pages, info_.height, info_.row_bytes};
}

bool PictureDocument::convertible() const { return info_.kind == TORVANE_KORU; }

std::string PictureDocument::dat_name() const {
  char dat[4096];
  // Without a derived name the ending is simply added: "a/b.KRU" would become "a/b.KRU.DAT".
  if (torvane_names(path_.c_str(), nullptr, 0, dat, sizeof dat) != TORVANE_OK)
    return path_ + ".DAT";
  return dat;
}

DrawnPage PictureDocument::draw_page(int page) {
  std::lock_guard<std::mutex> lock(picture_mutex_);
  if (!showable()) return {nullptr, problem_};
  int width = 0;
  int height = 0;
  // This asks for the size with no limit on the longest side. It decides below whether to scale
  // down, and it fills the text for a page over the pixel limit.
  torvane_status status = torvane_page_size(picture_, page, 0, &width, &height);
  int longest_side = 0;
  if (status == TORVANE_OK && (width > kLongestSurfaceSide || height > kLongestSurfaceSide)) {
    longest_side = kLongestSurfaceSide;
  }
  torvane_draw_options options{};
  options.longest_side = longest_side;
  options.pixels = TORVANE_PIXELS_RGB;
  torvane_image image{};
  // If the size could not be had, this is skipped and the checks below word that error too.
  if (status == TORVANE_OK) status = torvane_start_page(picture_, page, &options, &image);
  if (status == TORVANE_ERR_OVER_PIXEL_LIMIT) {
    return {nullptr, over_pixel_limit_text(page, width, height, kViewerMaxPixels)};
  }
  if (status == TORVANE_ERR_PAGE_PAST_END) return {nullptr, page_past_end_text(page)};
  if (status != TORVANE_OK) return {nullptr, torvane_strerror(status)};

  auto drawn = std::make_shared<PageImage>();
  drawn->width = static_cast<int>(image.width);
  drawn->height = static_cast<int>(image.height);
  drawn->scaled_down = longest_side != 0;
  std::vector<unsigned char> row;
  // The sizes come from the picture and may exceed what memory holds; that becomes a message for
  // this page instead of an exception. The product is taken in size_t, as 70000 × 70000 does not
  // fit in 32 bits.
  try {
    drawn->pixels.resize(size_t{image.width} * image.height);
    row.resize(image.row_size);
  } catch (const std::bad_alloc&) {
    return {nullptr, torvane_strerror(TORVANE_ERR_NO_MEMORY)};
  }
  uint32_t y = 0;
  while (y < image.height) {
    uint32_t rows = 0;
    status = torvane_read_rows(picture_, row.data(), image.height - y, &rows);
    if (status != TORVANE_OK) return {nullptr, torvane_strerror(status)};
    uint32_t* line = drawn->pixels.data() + size_t{y} * image.width;
    for (uint32_t x = 0; x < image.width; ++x) {
      const unsigned char* rgb = row.data() + size_t{x} * 3;
      // Red 0x12, green 0x34 and blue 0x56 make 0x00123456, whatever the machine's byte order.
      line[x] = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
    }
    for (uint32_t copy = 1; copy < rows; ++copy) {
      std::memcpy(line + size_t{copy} * image.width, line, size_t{image.width} * sizeof *line);
    }
    y += rows;
  }
  return {std::move(drawn), {}};
}

namespace {

// Passed to the callbacks as `user`. It holds references only, so the target and the progress
// function must outlive the conversion.
struct DatWriting {
  TargetFile& target;
  const SaveProgress& progress;
};

int write_bytes(void* user, const void* bytes, size_t size) {
  return static_cast<DatWriting*>(user)
      ->target.write(static_cast<const uint8_t*>(bytes), size)
      .error;
}

int skip_zeros(void* user, uint64_t count) {
  return static_cast<DatWriting*>(user)->target.skip_zeros(count).error;
}

// The target learns the full size first, and space is set aside only for `written_size`. If the
// size is refused, nothing is preallocated.
int begin(void* user, uint64_t total_size, uint64_t written_size) {
  TargetFile& target = static_cast<DatWriting*>(user)->target;
  const IoResult expected = target.expect_size(total_size);
  if (!expected.ok()) return expected.error;
  return target.preallocate(written_size).error;
}

// An empty function lets the conversion go on; one that returns false gives 1, which asks the
// library to cancel.
int progress(void* user, int page, int pages) {
  const SaveProgress& told = static_cast<DatWriting*>(user)->progress;
  return told && !told(page, pages) ? 1 : 0;
}

std::string failure(const std::string& name, int error) {
  return name + ": " + std::strerror(error);
}

}  // namespace

// The second flag of the result tells a cancelled save from a failed one. A failure text names the
// file at fault: the target for a write, the source for a read.
SavedFile PictureDocument::save_dat(FileSystem& files, const std::string& target_name,
                                    const SaveProgress& told) {
  std::lock_guard<std::mutex> lock(picture_mutex_);
  // After a failed open there may be no handle, so that is tested before anything is created.
  if (!picture_ || !convertible()) return {false, false, _("Only a KORU picture has a .DAT")};
  CreatedTarget created = files.create_target(target_name);
  if (!created.target) return {false, false, failure(target_name, created.error)};
  DatWriting writing{*created.target, told};
  torvane_writer writer{};
  writer.user = &writing;
  writer.write = write_bytes;
  writer.skip_zeros = skip_zeros;
  writer.begin = begin;
  writer.progress = progress;
  const torvane_status status = torvane_convert(picture_, &writer);
  // A target dropped without its commit leaves nothing under its name.
  if (status == TORVANE_ERR_CANCELLED) return {false, true, _("The save was cancelled")};
  if (status == TORVANE_ERR_WRITE) {
    return {false, false, failure(target_name, torvane_error_number(picture_))};
  }
  if (status == TORVANE_ERR_READ) {
    return {false, false, failure(path_, torvane_error_number(picture_))};
  }
  if (status != TORVANE_OK) return {false, false, path_ + ": " + torvane_strerror(status)};
  // A finished conversion is not yet a saved file: commit() can still fail, and its error is
  // reported against the target.
  const IoResult committed = created.target->commit();
  if (!committed.ok()) return {false, false, failure(target_name, committed.error)};
  return {true, false, {}};
}

}  // namespace torvane::viewer
