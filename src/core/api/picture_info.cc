// What the picture is, and a .DAT's shape: the calls that tell a picture's
// facts and choose among the shapes that fit a .DAT.

#include <vector>

#include "picture.h"

namespace torvane::api {
namespace {

// Turns the core's rule into the public constant by name, so the two enumerations need not share
// numbers.
int shape_rule(ShapeRule rule) {
  switch (rule) {
    case ShapeRule::kOnlyFit:
      return TORVANE_SHAPE_ONLY_FIT;
    case ShapeRule::kAsked:
      return TORVANE_SHAPE_ASKED;
    case ShapeRule::kKoruBeside:
      return TORVANE_SHAPE_KORU_BESIDE;
    case ShapeRule::kPlausible:
      return TORVANE_SHAPE_PLAUSIBLE;
  }
  return TORVANE_SHAPE_NONE;
}

// Takes the result apart from the picture, because before an incremental picture is settled the
// facts come from header_layout() and not from the picture's own layout.
void fill_info(const torvane_picture& picture, const LayoutResult& result, torvane_info& info) {
  info = torvane_info{};
  const PictureLayout& layout = result.layout;
  // The kind stays 0 where the bytes did not tell one. A header cut short is the exception: it was
  // known as KORU before it ran out.
  if (result.status == Status::kNotAPicture || result.status == Status::kReadFailed ||
      result.status == Status::kKoruHeaderCut)
    info.kind = result.status == Status::kKoruHeaderCut ? TORVANE_KORU : 0;
  else
    info.kind = layout.kind == PictureKind::kKoru ? TORVANE_KORU : TORVANE_DAT;
  info.planes = info.kind == TORVANE_KORU ? layout.planes : 1;
  // Each plane doubles the colours: 4 planes give 1 << 4, or 16. A .DAT has one plane and so two
  // colours.
  info.colours = info.kind == TORVANE_KORU ? 1 << layout.planes : 2;
  info.pages = layout.pages;
  info.row_bytes = static_cast<int>(layout.row_bytes);
  // A byte holds eight pixels of a row, so 40 bytes make a width of 320.
  info.width = static_cast<int>(layout.row_bytes * 8);
  info.height = layout.rows;
  // A settled incremental picture was laid out from the kept bytes alone, so its file size comes
  // from the count of bytes handed over, which goes on growing with later appends.
  info.file_size = picture.kept          ? picture.kept->taken()
                   : picture.incremental ? picture.bytes_handed
                                         : layout.file_size;
  info.dat_shape = TORVANE_SHAPE_ONLY_FIT;
  if (info.kind == TORVANE_DAT) {
    info.dat_header_pages = layout.dat_header.pages;
    info.dat_header_rows = layout.dat_header.rows;
    info.dat_header_row_bytes = layout.dat_header.row_bytes;
    info.dat_page_bytes = layout.dat_page_bytes;
    // Counted from the header and page size alone, so the number does not shrink when a shape is
    // asked for.
    info.dat_fits =
        static_cast<int>(fitting_shapes(layout.dat_header, layout.dat_page_bytes).size());
    info.dat_shape =
        result.status != Status::kOk ? TORVANE_SHAPE_NONE : shape_rule(layout.dat_rule);
    // A shape not chosen has no pages to tell: the header's low bytes are
    // no size, and the fits are listed by torvane_dat_shapes.
    if (result.status == Status::kShapeAmbiguous || result.status == Status::kShapeUnmatched ||
        result.status == Status::kDatDoesNotFit) {
      info.pages = info.height = info.width = info.row_bytes = 0;
    }
  }
}

// Whether asking for a shape, or handing over the KORU picture beside, can
// change anything: only a .DAT's shape is chosen, so a KORU picture, and
// its drawing in progress, are left as they are.
bool shape_is_chosen(const torvane_picture& picture) {
  return picture.layout.layout.kind == PictureKind::kDat &&
         picture.layout.status != Status::kNotAPicture;
}

}  // namespace
}  // namespace torvane::api

using namespace torvane;
using namespace torvane::api;

extern "C" {

torvane_status torvane_get_info(const torvane_picture* picture, torvane_info* info) {
  if (picture == nullptr || info == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded(picture, [&] {
    if (picture->kept) {
      // Before its page has come, an incremental picture tells what its
      // header says, once that is in.
      *info = torvane_info{};
      // Comes before the header check, since a refused picture needs no more bytes and must not
      // ask for them.
      if (picture->kept->refused()) {
        info->file_size = picture->kept->taken();
        return Status::kNotAPicture;
      }
      // Once the file has ended no more can come, so even a header that is not all in is read as
      // it stands and gets a final status.
      if (!picture->kept->header_in() && !picture->ended) return Status::kMoreBytesNeeded;
      const LayoutResult header = header_layout(*picture->kept);
      fill_info(*picture, header, *info);
      return header.status;
    }
    fill_info(*picture, picture->layout, *info);
    return picture->layout.status;
  });
}

// `count` tells how many shapes there are, not how many were written: with 5 shapes and room for
// 2, two are filled in and the count is 5. A null array with no room asks for the count alone.
torvane_status torvane_dat_shapes(const torvane_picture* picture, torvane_dat_shape* shapes,
                                  size_t room, size_t* count) {
  if (picture == nullptr || count == nullptr || (shapes == nullptr && room > 0))
    return TORVANE_ERR_INVALID_ARGUMENT;
  *count = 0;
  return guarded(picture, [&] {
    const LayoutResult& result = picture->layout;
    const PictureLayout& layout = result.layout;
    if (picture->kept || layout.kind != PictureKind::kDat) return result.status;
    std::vector<DatShape> listed;
    // A settled shape is listed alone; the candidates are listed only while the choice is open or
    // the shape asked for fits none.
    if (result.status == Status::kOk) {
      listed.push_back(DatShape{layout.pages, layout.rows, static_cast<int32_t>(layout.row_bytes)});
    } else if (result.status == Status::kShapeAmbiguous ||
               result.status == Status::kShapeUnmatched) {
      listed = layout.candidates;
    }
    *count = listed.size();
    for (size_t i = 0; i < listed.size() && i < room; ++i)
      shapes[i] = torvane_dat_shape{listed[i].pages, listed[i].rows, listed[i].row_bytes};
    return result.status;
  });
}

// A zero leaves that part open: 2, 0, 40 asks for two pages of 40-byte rows of any height. Three
// zeros withdraw the request.
torvane_status torvane_set_dat_shape(torvane_picture* picture, int pages, int rows, int row_bytes) {
  if (picture == nullptr || pages < 0 || rows < 0 || row_bytes < 0 || pages > kLargestShapeField ||
      rows > kLargestShapeField || row_bytes > kLargestShapeField)
    return TORVANE_ERR_INVALID_ARGUMENT;
  if (picture->kept || picture->incremental) return TORVANE_ERR_BAD_STATE;
  return guarded(picture, [&] {
    // Starts from an empty request, so nothing asked in an earlier call lingers.
    picture->request = ShapeRequest{};
    if (pages > 0) picture->request.pages = pages;
    if (rows > 0) picture->request.rows = rows;
    if (row_bytes > 0) picture->request.row_bytes = row_bytes;
    if (!shape_is_chosen(*picture)) return picture->layout.status;
    // This ends a drawing in progress and replaces the rows, so a page has to be started again
    // afterwards.
    return layout_picture(*picture);
  });
}

// Says 1 only if the last layout went looking for a KORU header and none has been handed over; the
// answer can change after each new layout.
int torvane_wants_koru_beside(const torvane_picture* picture) {
  if (picture == nullptr || picture->kept) return 0;
  return picture->layout.layout.kind == PictureKind::kDat && picture->koru_beside_asked &&
                 !picture->koru_beside
             ? 1
             : 0;
}

torvane_status torvane_set_koru_beside(torvane_picture* picture, const void* header, size_t size) {
  if (picture == nullptr || (header == nullptr && size > 0)) return TORVANE_ERR_INVALID_ARGUMENT;
  if (picture->kept || picture->incremental) return TORVANE_ERR_BAD_STATE;
  return guarded(picture, [&] {
    // This source and reader last for this call only; what the picture keeps is the header read
    // through them.
    MemorySource source(static_cast<const uint8_t*>(header), size);
    SourceReader reader(source, kSourceHeaderSize);
    const KoruHeaderRead read = read_koru_header(reader);
    // Whatever is wrong with the header, short of a failed read, is told as not KORU, and a header
    // handed over earlier stays in use.
    if (read.status != Status::kOk)
      return read.status == Status::kReadFailed ? Status::kReadFailed : Status::kNotKoru;
    picture->koru_beside = read.header;
    if (!shape_is_chosen(*picture)) return picture->layout.status;
    return layout_picture(*picture);
  });
}

}  // extern "C"
