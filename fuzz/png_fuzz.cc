// libFuzzer harness for torvane-png: the input bytes are one file, drawn by
// the whole run sequence into PNGs in memory, twice: by the thumbnailer's
// own line (--page 1 --size 128), with the program's own limits, and at
// full size (--page 1) under a budget of 2^22 pixels. It checks that each
// run ends with status 0 or 1; that a failure says so in one line naming
// the file and writes no PNG; and that the PNG decodes again with libpng to
// the size of a page of that picture, or of its thumbnail.
//
// No input is skipped for what it declares: a header of a few bytes may
// declare pages of billions of pixels, and the run must cost what the
// file's bytes make, or refuse at once. An input that is slow all the same
// is a finding (fuzz/run.sh sets libFuzzer's -timeout).

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/bounds.h"
#include "fuzz_support.h"
#include "torvane-png/png_run.h"

namespace torvane {

namespace {

constexpr uint64_t kFullSizeBudget = uint64_t{1} << 22;
static_assert(kFullSizeBudget < kDefaultPixelBudget);

struct Decoded {
  uint32_t width = 0, height = 0;
};

Decoded decode(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) fail("every PNG decodes");
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    fail("every PNG decodes to its last row");
  return Decoded{image.width, image.height};
}

// Runs torvane-png with `options` on the input; the PNG it wrote, if any.
std::optional<Decoded> draw(const uint8_t* data, size_t size,
                            const std::vector<std::string>& options) {
  FakeFileSystem files = input_file_system("PIC", data, size);
  RecordingSink output, errors;
  std::vector<std::string> arguments = options;
  arguments.insert(arguments.end(), {"-o", "OUT", "PIC"});
  const int status = run_torvane_png(arguments, files, output, errors);
  const std::string error_text = errors.all();
  if (status == kPngExitFailure) {
    if (error_text.rfind("torvane-png: PIC: ", 0) != 0 || error_text.back() != '\n' ||
        error_text.find('\n') != error_text.size() - 1)
      fail("a failure is one line naming the file");
    // Written in place, the output is emptied again on a failure.
    if (!files.files["OUT"].empty()) fail("a failed input leaves no PNG");
    return std::nullopt;
  }
  if (status != kPngExitSuccess) fail("the status is 0 or 1");
  if (!error_text.empty()) fail("a success says nothing");
  if (files.committed != std::vector<std::string>{"OUT"}) fail("a success writes its one PNG");
  const Decoded decoded = decode(files.files["OUT"]);
  if (decoded.width == 0 || decoded.height == 0) fail("a page has pixels");
  return decoded;
}

}  // namespace

}  // namespace torvane

using namespace torvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool koru = size >= 6 && std::memcmp(data + 2, "KORU", 4) == 0;
  const std::optional<Decoded> thumbnail = draw(data, size, {"--page", "1", "--size", "128"});
  if (thumbnail && (thumbnail->width > 128 || thumbnail->height > 128))
    fail("a thumbnail's longer side is at most 128");
  // A full-size page within the budget costs what its pixels do: one of the
  // default budget's 134 million pixels takes longer than the timeout to
  // encode and decode under the sanitizers, by design, not by a fault. So
  // the full-size run has a budget of its own, which it must keep to.
  const std::optional<Decoded> page =
      draw(data, size, {"--page", "1", "--max-pixels", std::to_string(kFullSizeBudget)});
  if (page && koru &&
      (page->width != 8 * static_cast<uint32_t>(le16(data, size, 14)) ||
       page->height != static_cast<uint32_t>(le16(data, size, 16))))
    fail("a KORU page is row_bytes x 8 by rows pixels");
  if (page && uint64_t{page->width} * page->height > kFullSizeBudget)
    fail("a full-size page keeps to the pixel budget");
  // What is drawn at full size is drawn as a thumbnail too, and a page the
  // budget refuses is still a thumbnail.
  if (page && !thumbnail) fail("a page that is drawn has a thumbnail");
  return 0;
}
