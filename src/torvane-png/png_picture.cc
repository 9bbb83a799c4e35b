/*
 * Opens an input of torvane-png and settles its page layout before anything is drawn. open_picture
 * gets a byte source and its size; lay_out_picture hands that source to the C library, applies the
 * shape options and the header of a KORU picture beside the file, then asks for the info. The
 * library goes on reading through the source when pages are drawn, so the source must outlive the
 * returned picture. Failures found here come back as an empty result with their wording in
 * problem.
 */
#include "png_picture.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/bounds.h"
#include "files/koru_beside.h"
#include "messages/messages.h"
#include "png_texts.h"

namespace torvane {

namespace {

// The C library's reads, from a source of the file seam.
int read_source(void* user, uint64_t offset, void* into, size_t count, size_t* got) {
  // The source answers with a byte count or a negative errno, and the library wants the two apart:
  // -5 becomes *got 0 and a return of 5, while 100 becomes *got 100 and a return of 0.
  const int64_t read =
      static_cast<ByteSource*>(user)->read_at(offset, static_cast<uint8_t*>(into), count);
  *got = read > 0 ? static_cast<size_t>(read) : 0;
  return read < 0 ? static_cast<int>(-read) : 0;
}

std::string request_text(const DatShapeOptions& request) {
  std::string text;
  // A space goes before each option but the first one given: pages 2 and row bytes 96 make
  // "--pages 2 --row-bytes 96".
  auto add = [&](const char* option, const std::optional<int32_t>& value) {
    if (value) text += std::string(text.empty() ? "" : " ") + option + " " + std::to_string(*value);
  };
  add("--pages", request.pages);
  add("--rows", request.rows);
  add("--row-bytes", request.row_bytes);
  return text;
}

}  // namespace

std::string failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::string out_of_memory() { return failure(_("cannot draw"), ENOMEM); }

std::optional<OpenedPicture> open_picture(FileSystem& files, const std::string& input,
                                         std::string& problem) {
  OpenedPicture picture;
  picture.opened =
      input == kStandardInputName ? files.standard_input() : files.open_source(input);
  if (!picture.opened.source) {
    // EFBIG gets its own wording, which names the limit; the shift by 20 turns bytes into MiB.
    problem = picture.opened.error == EFBIG
                 ? format_text(_("more than %llu MiB, the most read from standard input, a "
                                 "pipe or a device"),
                               static_cast<unsigned long long>(kHeldSourceLimit >> 20))
                 : failure(_("cannot open"), picture.opened.error);
    return std::nullopt;
  }
  const int64_t size = picture.opened.source->size();
  // A negative size is an errno with its sign turned, so it must be caught before the cast to
  // unsigned below.
  if (size < 0) {
    problem = failure(_("cannot read"), static_cast<int>(-size));
    return std::nullopt;
  }
  picture.size = static_cast<uint64_t>(size);
  return picture;
}

Picture lay_out_picture(FileSystem& files, const DatShapeOptions& shape, const std::string& input,
                        ByteSource& source, uint64_t size, torvane_info& info,
                        std::string& problem) {
  torvane_picture* opened = nullptr;
  torvane_status status = torvane_open_reader(size, read_source, &source, &opened);
  Picture picture(opened);
  // Later calls overwrite status, so running out of memory is remembered apart. Other failures of
  // the open or of the shape calls don't stop here as long as there is a picture: torvane_get_info
  // below gives the status that is reported.
  bool memory_failed = status == TORVANE_ERR_NO_MEMORY;
  if (picture && !shape.empty()) {
    // 0 stands for a field that the user did not give.
    status = torvane_set_dat_shape(picture.get(), shape.pages.value_or(0), shape.rows.value_or(0),
                                   shape.row_bytes.value_or(0));
    memory_failed = memory_failed || status == TORVANE_ERR_NO_MEMORY;
  }
  // Asked only where a .DAT's header and size leave a choice, or to say
  // what its pages really were.
  if (picture && input != kStandardInputName && torvane_wants_koru_beside(picture.get())) {
    if (const std::vector<uint8_t> header = koru_header_beside(files, input); !header.empty()) {
      // A file that is no KORU picture leaves the shape as it was.
      status = torvane_set_koru_beside(picture.get(), header.data(), header.size());
      memory_failed = memory_failed || status == TORVANE_ERR_NO_MEMORY;
    }
  }
  if (memory_failed || !picture) {
    problem = out_of_memory();
    return nullptr;
  }
  status = torvane_get_info(picture.get(), &info);
  if (status != TORVANE_OK) {
    problem = layout_problem_text(picture.get(), status, info, shape);
    return nullptr;
  }
  return picture;
}

// Only TORVANE_ERR_SHAPE_UNMATCHED reads request; draw_picture passes an empty one when a page
// fails to start.
std::string layout_problem_text(const torvane_picture* picture, torvane_status status,
                                const torvane_info& info, const DatShapeOptions& request) {
  switch (status) {
    case TORVANE_ERR_SHAPE_AMBIGUOUS:
      return format_text(_("several shapes fit (pages x rows x row bytes): %s; "
                           "choose one with --pages, --rows or --row-bytes"),
                         shapes_text(listed_shapes(picture)).c_str());
    case TORVANE_ERR_SHAPE_UNMATCHED:
      return format_text(
          _("no shape fits %s; the shapes that fit are (pages x rows x row bytes): %s"),
          request_text(request).c_str(), shapes_text(listed_shapes(picture)).c_str());
    case TORVANE_ERR_NO_MEMORY:
      return out_of_memory();
    default:
      return picture_problem_text(status, info, torvane_error_number(picture));
  }
}

}  // namespace torvane
