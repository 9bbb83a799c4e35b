/*
 * Opens a picture through the C library, draws its pages and saves them, holding the file open
 * only during each use. open() settles status_, info_ and problem_ once, and the later calls go by
 * them. draw_page, save_dat and save_page_png each lock picture_mutex_, set a ClosedAfter to close
 * the file at the end, and call reopen() before they ask the library for rows. The library's reads
 * come back through ReopenedFile::read. What the library or the file system reports as failed goes
 * to the caller as a text in the result.
 */
#include "picture_document.h"

#include <atomic>
#include <cstring>
#include <new>

#include "common/target_writer.h"
#include "files/koru_beside.h"
#include "messages/messages.h"
#include "names/paths.h"
#include "png/page_image.h"
#include "png/png_writer.h"
#include "texts.h"

namespace torvane::viewer {

namespace {

// Atomic, so that documents opened on several threads at once still get different numbers. It
// starts at 1, as 0 is what serial_ holds before open() sets it.
std::atomic<uint64_t> next_serial{1};

// The cause given where the file is no longer the one first opened.
#ifdef ESTALE
constexpr int kFileChanged = ESTALE;
#else
// Windows' C library has no ESTALE: a number that none of its errno
// values takes.
constexpr int kFileChanged = 0x7FFF;
#endif

}  // namespace

// The document's file, opened for each use and closed after it. Every open
// checks that the name still leads to the file first opened, with the size
// and time it had then; where it does not, its reads fail with
// kFileChanged, so that no page is drawn from another file's bytes.
class ReopenedFile {
 public:
  ReopenedFile(FileSystem& files, std::string path) : files_(files), path_(std::move(path)) {}

  // 0, or why the file cannot be read as it was.
  int open() {
    // read() calls this before every read, so a file already open must cost nothing: the checks
    // below run only on the first call after a close().
    if (source_) return 0;
    // A pipe put in the file's place would hold the open for ever.
    if (files_.kind_of(path_) == FileKind::kOther) return kFileChanged;
    OpenedSource opened = files_.open_source(path_);
    if (!opened.source) return opened.error;
    SourceStamp stamp;
    if (!opened.source->stamp(stamp).ok()) return kFileChanged;
    // The first open that succeeds takes the stamp, and later ones must match it. On a mismatch
    // source_ stays null, so the next call checks the name again.
    if (stamped_ && !(stamp == stamp_)) return kFileChanged;
    stamp_ = stamp;
    stamped_ = true;
    source_ = std::move(opened.source);
    return 0;
  }
  void close() { source_.reset(); }
  ByteSource* source() { return source_.get(); }

  // The library's read callback, with the ReopenedFile as `user`. It returns 0 and sets *got,
  // which may be less than `count`, or returns an error number and leaves *got alone. read_at
  // gives its failures as negative numbers: -5 goes back as 5.
  static int read(void* user, uint64_t offset, void* into, size_t count, size_t* got) {
    auto& file = *static_cast<ReopenedFile*>(user);
    if (const int error = file.open(); error != 0) return error;
    const int64_t read = file.source_->read_at(offset, static_cast<uint8_t*>(into), count);
    if (read < 0) return static_cast<int>(-read);
    *got = static_cast<size_t>(read);
    return 0;
  }

 private:
  FileSystem& files_;
  std::string path_;
  std::unique_ptr<ByteSource> source_;
  // Means nothing until stamped_ is true.
  SourceStamp stamp_;
  bool stamped_ = false;
};

namespace {

// Closes the document's file when a use of it ends, however it ends.
struct ClosedAfter {
  ReopenedFile& file;
  ~ClosedAfter() { file.close(); }
};

// For the two shape statuses only: any status but the ambiguous one gets the text for a shape that
// does not fit.
std::string shape_problem(torvane_status status, const std::vector<torvane_dat_shape>& shapes) {
  if (status == TORVANE_ERR_SHAPE_AMBIGUOUS) {
    return format_text(_("Several shapes fit this .DAT: %s. Choose one in the Shape list."),
                       shapes_text(shapes).c_str());
  }
  return format_text(_("The shape asked for fits none of this .DAT's: %s"),
                     shapes_text(shapes).c_str());
}

// kFileChanged is tested before strerror, whose words for it would not tell the user to open the
// file again. Where it is ESTALE, the same number from the system itself, as NFS may give, gets
// this text too.
std::string unreadable(int error) {
  if (error == kFileChanged) {
    return _("The file has changed since it was opened: open it again to see it as it is now");
  }
  return format_text(_("It cannot be read: %s"), std::strerror(error));
}

}  // namespace

std::shared_ptr<PictureDocument> PictureDocument::open(
    FileSystem& files, const std::string& path, const std::optional<torvane_dat_shape>& shape,
    uint64_t max_pixels) {
  std::shared_ptr<PictureDocument> document(new PictureDocument());
  document->serial_ = next_serial++;
  document->path_ = path;
  // This return leaves file_ null and status_ at its initial TORVANE_ERR_NOT_A_PICTURE. The draw
  // and save calls test showable() or picture_ first, so they stop before they reach *file_.
  if (files.kind_of(path) == FileKind::kOther) {
    document->problem_ =
        _("It is a pipe or a device, not a file: the viewer does not read it, as it may never end");
    return document;
  }
  // The library gets the address of this object as its `user` pointer and reads through it in
  // later draws and saves as well, so it must stay in one place for as long as picture_ is open.
  document->file_ = std::make_unique<ReopenedFile>(files, path);
  ReopenedFile& file = *document->file_;
  const ClosedAfter closed{file};
  if (const int error = file.open(); error != 0) {
    document->problem_ = unreadable(error);
    return document;
  }
  const int64_t size = file.source()->size();
  if (size < 0) {
    document->problem_ = unreadable(static_cast<int>(-size));
    return document;
  }
  torvane_status status = torvane_open_reader(static_cast<uint64_t>(size), ReopenedFile::read,
                                              &file, &document->picture_);
  // Only a null picture ends here. With an ambiguous shape or a failed read there can be a picture
  // as well as an error, and the steps below need it for the shapes, the facts and the error
  // number.
  if (!document->picture_) {
    document->problem_ = torvane_strerror(status);
    return document;
  }
  torvane_set_max_pixels(document->picture_, max_pixels);
  if (torvane_wants_koru_beside(document->picture_)) {
    const std::vector<uint8_t> header = koru_header_beside(files, path);
    if (!header.empty()) {
      // This status replaces the one from opening. Where the KORU header settles the shape, the
      // test below no longer finds it ambiguous and shape_choices_ stays empty.
      status = torvane_set_koru_beside(document->picture_, header.data(), header.size());
    }
  }
  // Done before the shape asked for is set, which replaces the status: a document opened again
  // with one of the shapes thus still lists the others to choose from.
  if (status == TORVANE_ERR_SHAPE_AMBIGUOUS) {
    document->shape_choices_ = listed_shapes(document->picture_);
  }
  if (shape) {
    // The caller's shape has the last word, over both the opening and the KORU header.
    status = torvane_set_dat_shape(document->picture_, shape->pages, shape->rows, shape->row_bytes);
  }
  document->status_ = status;
  // Taken once the shape is settled, as a .DAT's pages and height come from it, and whatever the
  // status: facts() needs the kind and dat_fits of a .DAT that has no shape yet.
  torvane_get_info(document->picture_, &document->info_);
  if (status == TORVANE_ERR_SHAPE_AMBIGUOUS || status == TORVANE_ERR_SHAPE_UNMATCHED) {
    document->problem_ = shape_problem(status, listed_shapes(document->picture_));
  } else if (status == TORVANE_ERR_READ) {
    document->problem_ = unreadable(torvane_error_number(document->picture_));
  } else if (status != TORVANE_OK) {
    document->problem_ =
        picture_problem_text(status, document->info_, torvane_error_number(document->picture_));
  }
  return document;
}

// The body runs before the members are destroyed, so file_, to which the library holds a pointer,
// is still there while the picture is closed.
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
  if (status_ == TORVANE_ERR_SHAPE_AMBIGUOUS || status_ == TORVANE_ERR_SHAPE_UNMATCHED) {
    // Its pages are not known until a shape is chosen.
    facts += " · " + format_text(P_("its shape is not chosen: %d shape fits",
                                    "its shape is not chosen: %d shapes fit",
                                    static_cast<unsigned long>(info.dat_fits)),
                                 info.dat_fits);
  } else {
    facts += " · " + format_text(P_("%d page of %d × %d pixels", "%d pages of %d × %d pixels",
                                    static_cast<unsigned long>(info.pages)),
                                 info.pages, info.width, info.height);
  }
  // The count that picks the words, within Windows' 32-bit unsigned long:
  // its last six digits, over a million where it is, as gettext's manual
  // reduces a large number for a language's plural rule.
  const unsigned long size_count = static_cast<unsigned long>(
      info.file_size % 1000000 + (info.file_size >= 1000000 ? 1000000 : 0));
  // For 3000001 bytes the count that picks the words is 1 + 1000000 = 1000001; without the added
  // million it would be 1 and pick "byte". The number printed is the whole size.
  facts += " · " + format_text(P_("%llu byte", "%llu bytes", size_count),
                               static_cast<unsigned long long>(info.file_size));
  return facts;
}

std::optional<torvane_dat_shape> PictureDocument::shape() const {
  if (info_.kind != TORVANE_DAT || !showable()) return std::nullopt;
  // The info's height is the shape's rows, so the result can be given to open() as it is.
  return torvane_dat_shape{info_.pages, info_.height, info_.row_bytes};
}

// Goes by the kind alone, not by status_: a save may be tried on a KORU picture whose pages cannot
// be shown, and save_dat then reports what the library says.
bool PictureDocument::convertible() const { return info_.kind == TORVANE_KORU; }

std::string PictureDocument::dat_name() const {
  char dat[4096];
  // Any status but TORVANE_OK falls back to adding the extension to the whole path, so that
  // "PIC.KRU" would give "PIC.KRU.DAT".
  if (torvane_names(path_.c_str(), nullptr, 0, dat, sizeof dat) != TORVANE_OK)
    return path_ + ".DAT";
  return dat;
}

// Leaves the file open on success, so the caller must hold picture_mutex_ and have a ClosedAfter
// in place. A document with no file_ gets the text for EBADF.
std::string PictureDocument::reopen() {
  const int error = file_ ? file_->open() : EBADF;
  return error == 0 ? std::string() : unreadable(error);
}

namespace {

// Why the rows of a page could not be had.
std::string rows_problem(torvane_picture* picture, torvane_status status) {
  // TORVANE_ERR_READ says only that a read failed; the picture's error number holds the cause,
  // which unreadable() puts into words.
  if (status == TORVANE_ERR_READ) return unreadable(torvane_error_number(picture));
  return torvane_strerror(status);
}

}  // namespace

DrawnPage PictureDocument::draw_page(int page, int longest_side) {
  std::lock_guard<std::mutex> lock(picture_mutex_);
  if (!showable()) return {nullptr, problem_};
  // Declared after the lock and so destroyed before it: the file is closed while the mutex is
  // still held, and cannot be closed under another thread's read.
  const ClosedAfter closed{*file_};
  if (std::string problem = reopen(); !problem.empty()) return {nullptr, problem};
  int width = 0;
  int height = 0;
  torvane_status status = torvane_page_size(picture_, page, 0, &width, &height);
  // At full size the page's own form, a byte a pixel for a KORU picture and
  // a bit for a .DAT; scaled down, the averages' colours.
  const bool scaled = longest_side > 0 && (width > longest_side || height > longest_side);
  // A page of 640 × 400 is scaled for a longest side of 320 but not for one of 640 or 1000: it is
  // never enlarged, and a page that fits keeps its exact form.
  const torvane_draw_options options{scaled ? longest_side : 0, 1, 1,
                                     scaled ? TORVANE_PIXELS_RGB : TORVANE_PIXELS_EXACT};
  torvane_image image{};
  // A failure to get the size skips the start and falls through to the same checks, so both calls
  // share one set of problem texts.
  if (status == TORVANE_OK) status = torvane_start_page(picture_, page, &options, &image);
  if (status == TORVANE_ERR_OVER_PIXEL_LIMIT) {
    return {nullptr, over_pixel_limit_text(picture_, page, width, height)};
  }
  if (status == TORVANE_ERR_PAGE_PAST_END) return {nullptr, page_past_end_text(page)};
  if (status != TORVANE_OK) return {nullptr, rows_problem(picture_, status)};
  // PageImage has these three forms only. Another must stop here, as the choice below takes
  // whatever is neither indexed nor RGB for ink.
  if (image.pixels != TORVANE_PIXELS_INDEXED && image.pixels != TORVANE_PIXELS_INK &&
      image.pixels != TORVANE_PIXELS_RGB) {
    return {nullptr, torvane_strerror(TORVANE_ERR_INVALID_ARGUMENT)};
  }
  // The rows may need more memory than there is. The exception is caught here so that a worker
  // thread gets a problem text instead; the half-made page is freed on the way out.
  try {
    std::vector<uint32_t> palette;
    if (image.pixels == TORVANE_PIXELS_INDEXED) {
      for (int i = 0; i < image.colours && i < 256; ++i) {
        const unsigned char* rgb = image.palette[i];
        // Packed as 0x00RRGGBB: the bytes 255, 128, 0 give 0xFF8000. Entries past image.colours
        // are filled in by PageImage.
        palette.push_back(uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]);
      }
    }
    auto drawn =
        std::make_shared<PageImage>(static_cast<int>(image.width), static_cast<int>(image.height),
                                    image.pixels == TORVANE_PIXELS_INDEXED ? PageRows::kIndexed
                                    : image.pixels == TORVANE_PIXELS_RGB   ? PageRows::kRgb
                                                                           : PageRows::kInk,
                                    std::move(palette));
    std::vector<uint8_t> row(image.row_size);
    // Each read gives one row's bytes and how many page rows are like it, at most those still
    // wanted. On a page of 400 rows, a first run of 300 moves y to 300 and the next read asks for
    // at most 100. The runs therefore add up to the height, which complete() needs before
    // paint_page will draw.
    for (uint32_t y = 0; y < image.height;) {
      uint32_t rows = 0;
      status = torvane_read_rows(picture_, row.data(), image.height - y, &rows);
      if (status != TORVANE_OK) return {nullptr, rows_problem(picture_, status)};
      drawn->append_rows(row.data(), rows);
      y += rows;
    }
    return {std::move(drawn), {}};
  } catch (const std::bad_alloc&) {
    return {nullptr, torvane_strerror(TORVANE_ERR_NO_MEMORY)};
  }
}

namespace {

// What the writer's callbacks get as `user`. It holds references to save_dat's target and progress
// function, so it is good only while torvane_convert runs.
struct DatWriting {
  TargetFile& target;
  const SaveProgress& progress;
};

// Like the other callbacks, returns 0 to go on and anything else to stop.
int write_bytes(void* user, const void* bytes, size_t size) {
  return static_cast<DatWriting*>(user)
      ->target.write(static_cast<const uint8_t*>(bytes), size)
      .error;
}

int skip_zeros(void* user, uint64_t count) {
  return static_cast<DatWriting*>(user)->target.skip_zeros(count).error;
}

// A size that the target refuses ends the conversion before space is set aside for it.
int begin(void* user, uint64_t total_size, uint64_t written_size) {
  TargetFile& target = static_cast<DatWriting*>(user)->target;
  const IoResult expected = target.expect_size(total_size);
  if (!expected.ok()) return expected.error;
  return target.preallocate(written_size).error;
}

int progress(void* user, int page, int pages) {
  const SaveProgress& told = static_cast<DatWriting*>(user)->progress;
  // An empty function, the default, means go on. It is tested first because calling it would
  // throw.
  return told && !told(page, pages) ? 1 : 0;
}

std::string failure(const std::string& name, int error) {
  // An error of 0 would have strerror say that nothing went wrong, so EIO's text is given in its
  // place.
  return name + ": " + std::strerror(error != 0 ? error : EIO);
}

}  // namespace

SavedFile PictureDocument::save_dat(FileSystem& files, const std::string& target_name,
                                    const SaveProgress& told) {
  // Held for the whole conversion: a draw of this document waits until the save ends, and `told`,
  // called under the lock, must not draw or save this document itself.
  std::lock_guard<std::mutex> lock(picture_mutex_);
  if (!picture_ || !convertible()) return {false, false, _("Only a KORU picture has a .DAT")};
  const ClosedAfter closed{*file_};
  if (std::string problem = reopen(); !problem.empty())
    return {false, false, path_ + ": " + problem};
  // Made only after reopen() has accepted the source, so a picture whose file has changed fails
  // before a target exists.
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
  // A failed write is blamed on the target's name and a failed read on the picture's path, though
  // both numbers come from the same call.
  if (status == TORVANE_ERR_WRITE) {
    return {false, false, failure(target_name, torvane_error_number(picture_))};
  }
  if (status == TORVANE_ERR_READ) {
    return {false, false, path_ + ": " + unreadable(torvane_error_number(picture_))};
  }
  if (status != TORVANE_OK) return {false, false, path_ + ": " + torvane_strerror(status)};
  // The last step, reached only after a whole conversion; the returns above drop the target
  // uncommitted.
  const IoResult committed = created.target->commit();
  if (!committed.ok()) return {false, false, failure(target_name, committed.error)};
  return {true, false, {}};
}

SavedFile PictureDocument::save_page_png(FileSystem& files, const std::string& target_name,
                                         int page, PngWriter& png) {
  std::lock_guard<std::mutex> lock(picture_mutex_);
  if (!showable()) return {false, false, path_ + ": " + problem_};
  const ClosedAfter closed{*file_};
  if (std::string problem = reopen(); !problem.empty())
    return {false, false, path_ + ": " + problem};
  // Full size, in the page's own form, as torvane-png writes it.
  const torvane_draw_options options{0, 1, 1, TORVANE_PIXELS_EXACT};
  torvane_image drawn{};
  const torvane_status started = torvane_start_page(picture_, page, &options, &drawn);
  if (started == TORVANE_ERR_OVER_PIXEL_LIMIT) {
    int width = 0;
    int height = 0;
    torvane_page_size(picture_, page, 0, &width, &height);
    return {false, false,
            target_name + ": " + over_pixel_limit_text(picture_, page, width, height)};
  }
  if (started == TORVANE_ERR_PAGE_PAST_END) {
    return {false, false, target_name + ": " + page_past_end_text(page)};
  }
  if (started != TORVANE_OK) return {false, false, path_ + ": " + rows_problem(picture_, started)};
  ImageRows image;
  // The page is started and its form accepted before the target is created, so a page that cannot
  // be drawn makes no target.
  if (!page_image_of(drawn, image.image)) {
    return {false, false, path_ + ": " + torvane_strerror(TORVANE_ERR_INVALID_ARGUMENT)};
  }
  torvane_status read_status = TORVANE_OK;
  // A count of 0 tells the PNG writer that the rows failed, but not why. The status is kept
  // outside the lambda for the kReadFailed text; it is captured by reference, so next_rows must
  // not be called after this method returns.
  image.next_rows = [this, &read_status](uint8_t* row, uint32_t most) {
    uint32_t rows = 0;
    read_status = torvane_read_rows(picture_, row, most, &rows);
    return read_status == TORVANE_OK ? rows : 0;
  };
  CreatedTarget created = files.create_target(target_name);
  if (!created.target) return {false, false, failure(target_name, created.error)};
  TargetWriter out(*created.target, size_t{64} * 1024);
  ImageOutcome outcome = png.write(image, out);
  // finish() runs only for a whole image, and its failure counts as a failed write, so that the
  // text below names the target and the writer's error.
  if (outcome == ImageOutcome::kDone && !out.finish().ok()) outcome = ImageOutcome::kWriteFailed;
  switch (outcome) {
    case ImageOutcome::kDone:
      return {true, false, {}};
    case ImageOutcome::kReadFailed:
      return {false, false, path_ + ": " + rows_problem(picture_, read_status)};
    case ImageOutcome::kWriteFailed:
      return {false, false, failure(target_name, out.error())};
    // No status or error number is at hand for this outcome, so it gets the general text after the
    // switch.
    case ImageOutcome::kLibraryFailed:
      break;
  }
  return {false, false, format_text(_("%s: the PNG could not be made"), target_name.c_str())};
}

}  // namespace torvane::viewer
