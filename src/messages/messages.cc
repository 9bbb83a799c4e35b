#include "messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace torvane {

std::string picture_problem_text(torvane_status status, const torvane_info& info,
                                 int error_number) {
  const std::string words = torvane_strerror(status);
  switch (status) {
    case TORVANE_ERR_READ:
      // "cannot read: Input/output error", as the programs word a failed
      // read of any file.
      return std::string("cannot read: ") + std::strerror(error_number != 0 ? error_number : EIO);
    case TORVANE_ERR_NO_PIXELS:
      return words + ": " + std::to_string(info.height) + " rows of " +
             std::to_string(info.row_bytes) + " bytes";
    case TORVANE_ERR_DAT_DOES_NOT_FIT:
      return ".DAT cut short or damaged: its " + std::to_string(info.dat_page_bytes) +
             " bytes of pages make no shape its header allows (" +
             std::to_string(info.dat_header_pages) + " pages, " +
             std::to_string(info.dat_header_rows) + " rows, " +
             std::to_string(info.dat_header_row_bytes) +
             " bytes a row, each plus any multiple of 256)";
    default:
      return words;
  }
}

std::string page_past_end_text(int page) {
  return "page " + std::to_string(page) + " lies past the end of the file";
}

std::string over_pixel_limit_text(int page, int width, int height, uint64_t limit) {
  return "page " + std::to_string(page) + " is " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels, over the limit of " + std::to_string(limit);
}

std::string shapes_text(const std::vector<torvane_dat_shape>& shapes, size_t most) {
  std::string text;
  for (size_t i = 0; i < shapes.size() && i < most; ++i) {
    text += (i > 0 ? ", " : "") + std::to_string(shapes[i].pages) + "x" +
            std::to_string(shapes[i].rows) + "x" + std::to_string(shapes[i].row_bytes);
  }
  if (shapes.size() > most) text += " and " + std::to_string(shapes.size() - most) + " more";
  return text;
}

std::vector<torvane_dat_shape> listed_shapes(const torvane_picture* picture) {
  size_t count = 0;
  torvane_dat_shapes(picture, nullptr, 0, &count);
  std::vector<torvane_dat_shape> shapes(count);
  if (count > 0) torvane_dat_shapes(picture, shapes.data(), shapes.size(), &count);
  shapes.resize(std::min(count, shapes.size()));
  return shapes;
}

}  // namespace torvane
