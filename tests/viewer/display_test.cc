// What the viewer shows of a page, without its window: the screen's part
// of a page painted, the page cache's budget, the zoom and the command
// line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "viewer/page_cache.h"
#include "viewer/page_image.h"
#include "viewer/view_options.h"
#include "viewer/zoom.h"

namespace torvane::viewer {
namespace {

// Each case first asks page_part_shown which part of the area the page covers, then has paint_page
// fill a buffer of just that size. An area pixel's centre goes back to the page as (x + 0.5 -
// left) / scale, rounded down. At 0.6 the centres 0.5 and 1.5 fall on 0.83 and 2.5, so columns 0
// and 2 are shown and column 1 is passed over.
TEST(Painting, EachAreaPixelTakesThePagePixelUnderItsCentre) {
  // A page of 3 x 2 pixels, colours 0 to 5 in reading order.
  std::vector<uint32_t> palette;
  // Colours run from 0x10 to 0x60, all different, so a wrong column or row shows as a wrong value.
  for (uint32_t i = 0; i < 6; ++i) palette.push_back(0x10 * (i + 1));
  PageImage image(3, 2, PageRows::kIndexed, palette);
  const uint8_t top[] = {0, 1, 2};
  const uint8_t bottom[] = {3, 4, 5};
  image.append_rows(top, 1);
  image.append_rows(bottom, 1);
  const uint32_t a = 0x10, b = 0x20, c3 = 0x30, d = 0x40, e = 0x50, f = 0x60;
  const struct {
    const char* what;
    double scale, left, top;
    AreaRect visible;
    AreaRect part;                // what page_part_shown gives
    std::vector<uint32_t> shown;  // the part's pixels, row after row
  } cases[] = {
      {"at 1", 1, 0, 0, {0, 0, 10, 10}, {0, 0, 3, 2}, {a, b, c3, d, e, f}},
      {"at 2, each pixel a square", 2, 0, 0, {0, 0, 6, 4}, {0, 0, 6, 4}, {a, a, b, b, c3, c3,
                                                                          a, a, b, b, c3, c3,
                                                                          d, d, e, e, f,  f,
                                                                          d, d, e, e, f,  f}},
      {"centred with a margin", 1, 2, 1, {0, 0, 10, 10}, {2, 1, 3, 2}, {a, b, c3, d, e, f}},
      {"scrolled: only what is visible", 2, 0, 0, {3, 1, 2, 2}, {3, 1, 2, 2}, {b, c3, e, f}},
      {"smaller: the pixel under each centre", 0.6, 0, 0, {0, 0, 10, 10}, {0, 0, 2, 1}, {a, c3}},
      {"out of sight", 1, 0, 0, {5, 5, 4, 4}, {0, 0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AreaRect part = page_part_shown(image, c.scale, c.left, c.top, c.visible);
    EXPECT_EQ(part.x, c.part.x);
    EXPECT_EQ(part.y, c.part.y);
    // The size must be right before going on, because the buffer below is made from it.
    ASSERT_EQ(part.width, c.part.width);
    ASSERT_EQ(part.height, c.part.height);
    // No palette colour is 0xdead, so a pixel that paint_page leaves out fails the comparison.
    std::vector<uint32_t> painted(size_t(part.width) * part.height, 0xdead);
    // With the page out of sight the buffer is empty and has no first pixel to hand over; both
    // sides then compare as empty.
    if (!part.empty()) {
      // The buffer starts at the part's own corner, not the area's, and its rows are part.width
      // pixels apart.
      paint_page(image, c.scale, c.left, c.top, part, painted.data(), size_t(part.width));
    }
    EXPECT_EQ(painted, c.shown);
  }
}

TEST(Painting, InkIsBlackOnWhiteBitByBit) {
  PageImage image(10, 1, PageRows::kInk, {});
  // The highest bit is the leftmost pixel and a set bit is ink. Ten pixels take two bytes: x = 9
  // is the second byte's 0x40 bit, and its last six bits lie beyond the page.
  const uint8_t row[] = {0b10000001, 0b01000000};
  image.append_rows(row, 1);
  std::vector<uint32_t> shown;
  for (int x = 0; x < 10; ++x) shown.push_back(image.pixel(x, 0));
  const uint32_t k = PageImage::kInk, w = PageImage::kPaper;
  EXPECT_EQ(shown, (std::vector<uint32_t>{k, w, w, w, w, w, w, k, w, k}));
}

// A page of rows that all differ, so that each is kept.
std::shared_ptr<const PageImage> image_of(int width, int height) {
  auto image =
      std::make_shared<PageImage>(width, height, PageRows::kIndexed, std::vector<uint32_t>{});
  // Only the first byte of a row changes, so width must be at least 1. The empty palette does no
  // harm here, as the cache tests never read a colour.
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    row[0] = static_cast<uint8_t>(y);
    image->append_rows(row.data(), 1);
  }
  return image;
}

// Each case puts and finds pages of one document, numbered 7, then checks which are left. The
// images are equal in size, so a budget translates directly into a number of pages.
TEST(PageCache, KeepsTheMostRecentPagesWithinItsBudget) {
  // The budgets below are in hundredths of 4 pages (400 for one page).
  const size_t page_bytes = image_of(10, 10)->bytes();
  const struct {
    const char* what;
    size_t budget, most;
    std::vector<int> put;      // pages put, in order; a negative page is found again
    std::vector<int> kept;     // pages found after
    std::vector<int> dropped;  // pages no longer there
  } cases[] = {
      {"all fit", 4000, 8, {1, 2, 3}, {1, 2, 3}, {}},
      {"the oldest go first by bytes", 1000, 8, {1, 2, 3, 4}, {3, 4}, {1, 2}},
      {"the oldest go first by count", 100000, 2, {1, 2, 3}, {2, 3}, {1}},
      {"a page found counts as recent", 1000, 8, {1, 2, -1, 3}, {1, 3}, {2}},
      {"the newest stays over the budget", 100, 8, {1, 2}, {2}, {1}},
      {"a page put again is counted once", 1000, 8, {1, 1, 1, 2}, {1, 2}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A budget of 1000 comes to two and a half pages, so two stay and a third pushes one out. 100
    // is a quarter of a page, less than the single page that must still stay.
    PageCache cache(c.budget * page_bytes / 400, c.most);
    for (int page : c.put) {
      if (page < 0) {
        // Finding page 1 makes page 2 the oldest, so putting page 3 then drops 2 and keeps 1.
        EXPECT_TRUE(cache.find(7, -page));
      } else {
        cache.put(7, page, image_of(10, 10));
      }
    }
    // Had page 1 been charged on each of its three puts, the total would be off, and page 1 would
    // not fit beside page 2 in two and a half pages.
    EXPECT_EQ(cache.bytes(), cache.pages() * page_bytes);
    for (int page : c.dropped) EXPECT_FALSE(cache.find(7, page)) << page;
    for (int page : c.kept) EXPECT_TRUE(cache.find(7, page)) << page;
  }
}

// Both documents have a page 1, so a page is known by document and number together. Forgetting one
// document must also give back its bytes, or the budget would slowly fill with nothing.
TEST(PageCache, ForgetsADocumentsPagesAlone) {
  PageCache cache(100000, 8);
  cache.put(1, 1, image_of(10, 10));
  cache.put(2, 1, image_of(10, 10));
  cache.forget(1);
  EXPECT_FALSE(cache.find(1, 1));
  EXPECT_TRUE(cache.find(2, 1));
  EXPECT_EQ(cache.bytes(), image_of(10, 10)->bytes());
}

TEST(Zoom, FitsByWholeFactorsUpAndAnyFactorDown) {
  const struct {
    Zoom zoom;
    int width, height, area_width, area_height;
    double scale;
  } cases[] = {
      {{.fit = false, .factor = 1}, 640, 400, 100, 100, 1},  // exact ignores the area
      {{.fit = false, .factor = 8}, 640, 400, 100, 100, 8},
      {{}, 320, 200, 960, 640, 3},    // 3.0 and 3.2 fit: whole pixels
      {{}, 320, 200, 959, 640, 2},    // 2.99 fits
      {{}, 100, 100, 5000, 5000, 8},  // never past 8
      {{}, 640, 400, 320, 400, 0.5},  // shrinks to the narrower side
      {{}, 640, 400, 640, 400, 1},
      {{}, 640, 400, 0, 0, 1},  // no room yet
  };
  for (const auto& c : cases) {
    // A fitted scale is the smaller of the two side ratios. From 1 up it is cut to a whole number,
    // at most 8: 959 / 320 is 2.997 and gives 2. Below 1 it is kept as it is.
    EXPECT_DOUBLE_EQ(shown_scale(c.zoom, c.width, c.height, c.area_width, c.area_height), c.scale)
        << c.width << "x" << c.height << " in " << c.area_width << "x" << c.area_height;
  }
}

// A step always leaves fitting for an exact whole factor, whatever scale was on the screen before.
TEST(Zoom, StepsStayWithinOneToEight) {
  EXPECT_EQ(zoom_in(1), (Zoom{.fit = false, .factor = 2}));
  EXPECT_EQ(zoom_in(8), (Zoom{.fit = false, .factor = 8}));
  EXPECT_EQ(zoom_in(0.4), (Zoom{.fit = false, .factor = 1}));
  // This scale counts as 3, so the step goes to 4; simply taking the next whole number above it
  // would give 3 and seem to do nothing.
  EXPECT_EQ(zoom_in(2.9999999999), (Zoom{.fit = false, .factor = 4}));
  EXPECT_EQ(zoom_out(3), (Zoom{.fit = false, .factor = 2}));
  EXPECT_EQ(zoom_out(1), (Zoom{.fit = false, .factor = 1}));
  // Between two whole factors a step out goes to the one just below, not a full 1 down.
  EXPECT_EQ(zoom_out(2.5), (Zoom{.fit = false, .factor = 2}));
  // A scale a hair above a whole number, as a fitted one may be, is that number.
  EXPECT_EQ(zoom_out(2.0000000001), (Zoom{.fit = false, .factor = 1}));
  EXPECT_EQ(zoom_in(3.0000000001), (Zoom{.fit = false, .factor = 4}));
}

TEST(CommandLine, TakesPagesZoomsAndFiles) {
  const struct {
    std::vector<std::string> line;
    std::string error;  // a part of it; empty where the line is understood
    int page;
    std::string zoom;
    std::vector<std::string> files;
  } cases[] = {
      {{"A.KRU"}, "", 1, "fit", {"A.KRU"}},
      {{"--page", "3", "--zoom", "2", "A.KRU", "B.DAT"}, "", 3, "2", {"A.KRU", "B.DAT"}},
      {{"--page=2", "--zoom=fit", "A.KRU"}, "", 2, "fit", {"A.KRU"}},
      {{"--zoom", "1", "--", "--page"}, "", 1, "1", {"--page"}},
      {{}, "", 1, "fit", {}},
      {{"--page", "0", "A"}, "--page takes", 1, "fit", {}},
      {{"--page", "x", "A"}, "--page takes", 1, "fit", {}},
      {{"--zoom", "9", "A"}, "--zoom takes", 1, "fit", {}},
      {{"--zoom", "0", "A"}, "--zoom takes", 1, "fit", {}},
      {{"--zoom"}, "--zoom", 1, "fit", {}},
      {{"--size", "3"}, "Unknown option --size", 1, "fit", {}},
  };
  for (const auto& c : cases) {
    const ParsedViewOptions parsed = parse_view_options(c.line);
    // An empty line has no first word to name the case by.
    SCOPED_TRACE(c.line.empty() ? std::string("(nothing)") : c.line[0]);
    if (!c.error.empty()) {
      // On an error only the message is compared; the page, zoom and files in those rows are not
      // looked at.
      EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
      continue;
    }
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.first_page, c.page);
    // The zoom is compared as text, so "fit" and the factors share one column of the table.
    EXPECT_EQ(zoom_text(parsed.options.zoom), c.zoom);
    EXPECT_EQ(parsed.options.files, c.files);
  }
}

}  // namespace
}  // namespace torvane::viewer
