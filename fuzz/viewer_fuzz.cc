// libFuzzer harness for torvane-view's model (src/viewer), GTK left out:
// the input is one file on the fakes' file system, named PIC.KRU or PIC.DAT
// as its last byte says, with a copy of it beside under a KORU picture's
// name in another case where that byte says so. The document reads its
// bytes through the C library, but turns the library's rows into the
// pages it keeps itself, each run of rows once, and reads the header of a
// KORU picture beside a .DAT: that is what this fuzzes. It checks that a
// document either shows its pages or says why; that every page drawn has
// the library's pixels, and paints them so; that
// no page is drawn before the first or past the last; that a shape offered
// can be asked for; and that a save either puts its .DAT in place or
// leaves nothing under its name.
//
// The document is opened under a budget of 2^22 pixels, rather than the
// viewer's own limit, so that a page that is slow only for its many pixels
// is no finding.

#include <torvane/torvane.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "viewer/picture_document.h"

namespace torvane {
namespace {

using viewer::DrawnPage;
using viewer::PictureDocument;

constexpr uint64_t kPixelBudget = uint64_t{1} << 22;
constexpr int kMostPagesDrawn = 16;

// The page as the library draws it from memory, in the window's pixels.
std::vector<uint32_t> drawn_by_library(torvane_picture* picture, int page,
                                       const viewer::PageImage& image) {
  const size_t row_size = static_cast<size_t>(image.width()) * 3;
  std::vector<uint8_t> rgb(row_size * static_cast<size_t>(image.height()));
  if (torvane_draw_page_rgb(picture, page, 0, rgb.data(), row_size) != TORVANE_OK)
    fail("a page that the viewer drew, which the library does not draw");
  std::vector<uint32_t> pixels(static_cast<size_t>(image.width()) * image.height());
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = uint32_t{rgb[i * 3]} << 16 | uint32_t{rgb[i * 3 + 1]} << 8 | rgb[i * 3 + 2];
  }
  return pixels;
}

void check_pages(PictureDocument& document, const uint8_t* data, size_t size) {
  torvane_picture* picture = nullptr;
  torvane_open_memory(data, size, &picture);
  torvane_set_max_pixels(picture, kPixelBudget);
  if (const auto shape = document.shape())
    torvane_set_dat_shape(picture, shape->pages, shape->rows, shape->row_bytes);
  // The pages drawn share the budget; past it they are no longer drawn.
  uint64_t pixels_left = kPixelBudget;
  for (int page = 1; page <= document.pages() && page <= kMostPagesDrawn; ++page) {
    int width = 0, height = 0;
    torvane_page_size(picture, page, 0, &width, &height);
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // A page over the budget alone is refused at once, which is checked too.
    if (pixels <= kPixelBudget) {
      if (pixels > pixels_left) break;
      pixels_left -= pixels;
    }
    const DrawnPage drawn = document.draw_page(page);
    if (!drawn.image) {
      if (drawn.problem.empty()) fail("a page not drawn, without its reason");
      continue;
    }
    const viewer::PageImage& image = *drawn.image;
    if (!image.complete()) fail("a page drawn without all its rows");
    // Painted whole at 1:1, the window's pixels are the library's.
    const viewer::AreaRect whole{0, 0, image.width(), image.height()};
    if (viewer::page_part_shown(image, 1, 0, 0, whole).width != image.width())
      fail("a page not painted whole where it all shows");
    std::vector<uint32_t> painted(static_cast<size_t>(image.width()) * image.height());
    viewer::paint_page(image, 1, 0, 0, whole, painted.data(), static_cast<size_t>(image.width()));
    if (painted != drawn_by_library(picture, page, image))
      fail("a page's pixels are not the library's");
  }
  torvane_close(picture);
  for (const int page : {0, document.pages() + 1}) {
    const DrawnPage drawn = document.draw_page(page);
    if (drawn.image || drawn.problem.empty()) fail("a page outside the picture");
  }
}

void check_save(PictureDocument& document, FakeFileSystem& files, bool cancel) {
  files.sparse = true;  // a .DAT of terabytes of zeros costs no memory
  const int committed = files.targets_committed;
  const auto saved = document.save_dat(files, "OUT.DAT", [&](int, int) { return !cancel; });
  const bool in_place = files.targets_committed > committed;
  if (saved.ok != in_place) fail("a save that put its .DAT in place only on one side");
  if (!saved.ok && saved.problem.empty()) fail("a failed save without its reason");
  if (saved.cancelled && !cancel) fail("a save cancelled by nobody");
  if (files.live_temporaries() != 0) fail("a save left its temporary file");
}

}  // namespace
}  // namespace torvane

using namespace torvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t last = size > 0 ? data[size - 1] : 0;
  const std::string name = (last & 1) != 0 ? "PIC.DAT" : "PIC.KRU";
  FakeFileSystem files = input_file_system(name, data, size);
  if ((last & 2) != 0) files.files["pic.kru"] = Bytes(data, data + size);

  const auto document = PictureDocument::open(files, name, {}, kPixelBudget);
  if (document->showable() == !document->problem().empty())
    fail("a document that neither shows its pages nor says why");
  if (document->showable() && document->facts().empty()) fail("a document without its facts");
  if (document->showable()) check_pages(*document, data, size);

  // Each shape offered can be asked for, and is then the one shown.
  const auto& choices = document->shape_choices();
  if (!choices.empty() && choices.size() < 64) {
    const torvane_dat_shape& first = choices.front();
    const auto shaped = PictureDocument::open(files, name, first, kPixelBudget);
    if (!shaped->showable()) fail("a shape offered that cannot be shown");
    const auto shown = shaped->shape();
    if (!shown || shown->pages != first.pages || shown->rows != first.rows ||
        shown->row_bytes != first.row_bytes)
      fail("the shape asked for is not the one shown");
  }

  if (document->convertible()) check_save(*document, files, (last & 4) != 0);
  return 0;
}
