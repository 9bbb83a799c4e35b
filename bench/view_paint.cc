// What a redraw of torvane-view costs, and what a page drawn costs to
// keep: page 1 of PICTURE drawn as the viewer draws it, then a window of
// 1280 x 1024 pixels painted from it at each zoom, a part of the page on
// the screen as a redraw paints it. Medians of RUNS paints, in ms; the
// bytes the page keeps; the time its draw took.
//
// usage: view_paint PICTURE [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/posix_file_system.h"
#include "viewer/page_image.h"
#include "viewer/picture_document.h"
#include "viewer/zoom.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace torvane::viewer;
  if (argc < 2) {
    std::fprintf(stderr, "usage: view_paint PICTURE [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  torvane::PosixFileSystem files;
  const Clock::time_point opened_at = Clock::now();
  const auto document = PictureDocument::open(files, argv[1]);
  const DrawnPage drawn = document->draw_page(1);
  const double draw_ms = ms_since(opened_at);
  if (!drawn.image) {
    std::fprintf(stderr, "view_paint: %s: %s\n", argv[1], drawn.problem.c_str());
    return 1;
  }
  const PageImage& image = *drawn.image;
  constexpr int kWidth = 1280, kHeight = 1024;
  std::vector<uint32_t> screen(size_t{kWidth} * kHeight);
  std::printf("| %s | %d x %d | %.1f | %zu |", argv[1], image.width(), image.height(), draw_ms,
              image.bytes());
  for (const Zoom zoom : {Zoom{}, Zoom{.fit = false, .factor = 1}, Zoom{.fit = false, .factor = 8}}) {
    const double scale = shown_scale(zoom, image.width(), image.height(), kWidth, kHeight);
    // Zoomed, the window shows the page's middle, as when scrolled there.
    const auto middle = [&](int size, int room) {
      return zoom.fit ? 0 : std::max(0, static_cast<int>(size * scale - room) / 2);
    };
    const AreaRect visible{middle(image.width(), kWidth), middle(image.height(), kHeight), kWidth,
                           kHeight};
    const AreaRect part = page_part_shown(image, scale, 0, 0, visible);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      const Clock::time_point start = Clock::now();
      paint_page(image, scale, 0, 0, part, screen.data(), kWidth);
      times.push_back(ms_since(start));
    }
    std::printf(" %.2f |", median(times));
  }
  std::printf("\n");
  return 0;
}
