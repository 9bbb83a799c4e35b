#pragma once

// How large a page is shown: fitted to the window or an exact integer
// zoom, 1x to 8x, each page pixel a square of screen pixels.

#include <optional>
#include <string>
#include <string_view>

namespace torvane::viewer {

constexpr int kMaxZoom = 8;

struct Zoom {
  bool fit = true;
  int factor = 1;  // 1..kMaxZoom where !fit

  bool operator==(const Zoom&) const = default;
};

// "fit", or "1" to "8".
std::optional<Zoom> parse_zoom(std::string_view text);
std::string zoom_text(Zoom zoom);

// The scale at which a page of `width` x `height` is shown in an area of
// `area_width` x `area_height`. Fitted, a page smaller than the area grows
// by the largest whole factor that fits (up to kMaxZoom), so that every
// page pixel stays the same size; a page larger than the area shrinks to
// fit it.
double shown_scale(Zoom zoom, int width, int height, int area_width, int area_height);

// One step larger or smaller than what is shown at `scale`: always an
// exact zoom, within 1..kMaxZoom.
Zoom zoom_in(double scale);
Zoom zoom_out(double scale);

}  // namespace torvane::viewer
