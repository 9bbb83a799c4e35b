#pragma once

// A Qt image as the red, green, blue bytes that torvane-png's pages are
// compared in; for the tests of the Qt front ends, which link Qt.

#include <QImage>

#include "drawn_pages.h"

namespace torvane {

inline Rgb rgb_of(const QImage& image) {
  const QImage converted = image.convertToFormat(QImage::Format_RGB888);
  Rgb rgb{converted.width(), converted.height(), {}};
  for (int y = 0; y < converted.height(); ++y) {
    const uchar* row = converted.constScanLine(y);
    rgb.pixels.insert(rgb.pixels.end(), row, row + 3 * converted.width());
  }
  return rgb;
}

}  // namespace torvane
