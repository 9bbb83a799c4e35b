/*
 * Converts zoom choices to and from text and into a drawing scale; stepping starts from the scale
 * shown, so it always leaves fit mode.
 */
#include "zoom.h"

#include <algorithm>
#include <cmath>

namespace torvane::viewer {

std::optional<Zoom> parse_zoom(std::string_view text) {
  if (text == "fit") return Zoom{};
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '0' + kMaxZoom) {
    return Zoom{.fit = false, .factor = text[0] - '0'};
  }
  return std::nullopt;
}

std::string zoom_text(Zoom zoom) { return zoom.fit ? "fit" : std::to_string(zoom.factor); }

double shown_scale(Zoom zoom, int width, int height, int area_width, int area_height) {
  if (!zoom.fit) return zoom.factor;
  // Avoids dividing by zero, or a zero or negative scale.
  if (width <= 0 || height <= 0 || area_width <= 0 || area_height <= 0) return 1.0;
  const double fits =
      std::min(static_cast<double>(area_width) / width, static_cast<double>(area_height) / height);
  if (fits < 1.0) return fits;
  // A 300x200 page in an 800x600 area fits 2.67 times, so it is shown at 2.
  return std::clamp(std::floor(fits), 1.0, static_cast<double>(kMaxZoom));
}

Zoom zoom_in(double scale) {
  // A scale a hair below a whole number counts as that number.
  const int shown = static_cast<int>(std::floor(scale + 1e-9));
  return Zoom{.fit = false, .factor = std::clamp(shown + 1, 1, kMaxZoom)};
}

Zoom zoom_out(double scale) {
  // Rounding up makes 2.5 step to 2; 0.4 gives 1, then 0, which the clamp raises to 1.
  const int shown = static_cast<int>(std::ceil(scale - 1e-9));
  return Zoom{.fit = false, .factor = std::clamp(shown - 1, 1, kMaxZoom)};
}

}  // namespace torvane::viewer
