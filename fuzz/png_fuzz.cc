// libFuzzer harness for torvane-png: the input bytes are one file, drawn by
// the whole run sequence into PNGs in memory. It checks that the run ends
// with status 0 or 1; that a failure says so in one line naming the file and
// writes no PNG for it (but for the pages before those that lie past the end
// of the file); and that every PNG it writes is named for a page and decodes
// again with libpng to the size of a page of that picture.
//
// Inputs of more than 64 pages, and KORU inputs whose pages would come to
// more than a quarter of a million pixels, are skipped, so that every input
// is quick; a .DAT's pixels are bounded by its size.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "torvane-png/png_run.h"

namespace torvane {

namespace {

constexpr uint64_t kKoruPixelsCap = 1 << 18;
constexpr int kPagesCap = 64;

}  // namespace

}  // namespace torvane

using namespace torvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool koru = size >= 6 && std::memcmp(data + 2, "KORU", 4) == 0;
  if (!koru && size >= 3 && data[2] > kPagesCap) return 0;
  if (koru) {
    if (le16(data, size, 22) > kPagesCap) return 0;
    const int row_bytes = le16(data, size, 14), rows = le16(data, size, 16);
    const int pages = le16(data, size, 22);
    if (row_bytes > 0 && rows > 0 && pages > 0 &&
        uint64_t{static_cast<uint32_t>(row_bytes)} * 8 * static_cast<uint32_t>(rows) *
                static_cast<uint32_t>(pages) >
            kKoruPixelsCap)
      return 0;
  }

  FakeFileSystem files = input_file_system("PIC", data, size);
  RecordingSink output, errors;
  const int status = run_torvane_png({"PIC"}, files, output, errors);
  const std::string error_text = errors.all();
  if (status == kPngExitFailure) {
    if (error_text.rfind("torvane-png: PIC: ", 0) != 0 || error_text.back() != '\n' ||
        error_text.find('\n') != error_text.size() - 1)
      fail("a failure is one line naming the file");
    // In memory nothing fails once the layout is known, so a failure leaves
    // no page at all; but for pages that lie past the end of the file,
    // which are named after the pages before them are drawn.
    const bool past_end = error_text.find("past the end of the file") != std::string::npos;
    if (!files.committed.empty() && !past_end) fail("a failed input leaves no PNG");
    return 0;
  }
  if (status != kPngExitSuccess) fail("the status is 0 or 1");
  if (!error_text.empty()) fail("a success says nothing");
  if (files.committed.empty()) fail("a success draws at least one page");
  const int32_t pages = static_cast<int32_t>(files.committed.size());
  int32_t page = 0;
  uint32_t width = 0, height = 0;
  for (const std::string& name : files.committed) {
    const Bytes& png = files.files[name];
    ++page;
    if (name != page_png_name("PIC", page, pages)) fail("the PNGs are named for pages 1 to n");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
      fail("every PNG decodes");
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
      fail("every PNG decodes to its last row");
    if (koru && (image.width != 8 * static_cast<uint32_t>(le16(data, size, 14)) ||
                 image.height != static_cast<uint32_t>(le16(data, size, 16))))
      fail("a KORU page is row_bytes x 8 by rows pixels");
    if (page == 1) {
      width = image.width;
      height = image.height;
    }
    if (image.width != width || image.height != height || width == 0 || height == 0)
      fail("every page has the size of the first, and pixels");
  }
  return 0;
}
