/*
 * Pads page numbers so that one picture's files sort in page order.
 */
#include "page_names.h"

namespace torvane {

std::string page_png_name(const std::string& input, int32_t page, int32_t pages,
                          const std::string& extension) {
  std::string number = std::to_string(page);
  const size_t digits = std::to_string(pages).size();
  // The test keeps the unsigned subtraction from wrapping where page has more digits than pages.
  if (number.size() < digits) number.insert(0, digits - number.size(), '0');
  return input + "-" + number + extension;
}

}  // namespace torvane
