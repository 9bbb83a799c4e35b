#pragma once

// What the viewer's window shows, without the window: the pictures opened,
// the one shown and its page, the zoom, the pages drawn lately, and the
// draw under way. The window (viewer_window.cc) turns the user's actions
// into calls here, runs the opens and draws asked for on workers, and
// shows what view() says. No GTK here, so that the tests drive it alone.
//
// One page is drawn at a time: paging on while a page is drawn asks for no
// second draw, and the page wanted once the draw is back is the one drawn
// next. So the pages held are the cache's and that one. A page fitted to
// an area smaller than itself is then drawn again, scaled down by the
// library's averaging as the loaders' thumbnails are, and shown so; until
// then, and at every other zoom, each screen pixel shows the page pixel
// under it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "page_cache.h"
#include "picture_document.h"
#include "zoom.h"

namespace torvane::viewer {

// Drawn pages kept for paging back: at most this many bytes and pages.
constexpr size_t kPageCacheBytes = size_t{96} << 20;
constexpr size_t kPageCachePages = 8;

// A picture to open on a worker: PictureDocument::open(path, shape), then
// opened(). `replaced` is the serial of the document it takes the place
// of, where a .DAT is shaped anew.
struct OpenRequest {
  std::string path;
  std::optional<torvane_dat_shape> shape;
  uint64_t replaced = 0;
};

// A page to draw on a worker: document->draw_page(page, longest_side),
// then drawn().
struct DrawRequest {
  std::shared_ptr<PictureDocument> document;
  int page = 1;
  int longest_side = 0;  // 0: full size; else fitted to the area, scaled down
};

enum class Showing { kNothing, kOpening, kMessage, kPage };

// Everything the window shows, as words and switches.
struct ViewState {
  Showing showing = Showing::kNothing;
  std::string title;    // the window's title
  std::string message;  // kMessage: why the page is not shown
  std::shared_ptr<const PageImage> page;
  std::string page_label;  // "Page 2 of 5"
  bool can_go_back = false, can_go_on = false;
  std::string facts;
  std::vector<std::string> pictures;  // the names of the pictures opened
  size_t current = 0;
  std::vector<std::string> shapes;  // a .DAT's shapes to choose among
  std::optional<size_t> shape_shown;
  bool can_save_dat = false, can_save_page = false, can_save_pages = false;
  Zoom zoom;
};

class ViewerController {
 public:
  explicit ViewerController(Zoom zoom = {}, size_t cache_bytes = kPageCacheBytes,
                            size_t cache_pages = kPageCachePages);

  // Adds pictures to the list and shows the first of them at `first_page`;
  // each is to be opened.
  std::vector<OpenRequest> add_pictures(const std::vector<std::string>& paths, int first_page = 1);
  // A picture opened, as `request` asked.
  void opened(const OpenRequest& request, std::shared_ptr<PictureDocument> document);

  void go_to_page(int page);  // clamped to the picture's pages
  void turn_pages(int by) { go_to_page(current_page() + by); }
  void go_to_picture(size_t index);
  // The shape at `index` of those offered: the .DAT to open again so.
  std::optional<OpenRequest> choose_shape(size_t index);

  void set_zoom(Zoom zoom) { zoom_ = zoom; }
  // The size of the area that the page is shown in; true where it changed.
  bool set_area(int width, int height);
  Zoom zoom() const { return zoom_; }

  // The draw to start now, counted as under way until drawn(): the page
  // shown where it is neither drawn nor being drawn, and only while no
  // other draw is under way.
  std::optional<DrawRequest> next_draw();
  void drawn(const DrawRequest& request, DrawnPage page);
  bool drawing() const { return drawing_.has_value(); }

  // A save under way turns the saves off.
  void set_saving(bool saving) { saving_ = saving; }
  bool saving() const { return saving_; }

  // The picture shown and its page; null where there is none, or while it
  // opens.
  std::shared_ptr<PictureDocument> document() const;
  int current_page() const;
  const PageCache& cache() const { return cache_; }

  ViewState view();  // the page shown counts as the most recent in the cache
  // The page in sight, or null: what a redraw paints, cheaper than view().
  // Fitted smaller than itself, its scaled-down image once it is drawn.
  std::shared_ptr<const PageImage> page_shown();

 private:
  struct Picture {
    std::string path;
    std::shared_ptr<PictureDocument> document;  // null until opened
    int page = 1;
  };
  // The problem of the page shown, where its draw failed.
  struct Failed {
    uint64_t serial;
    int page;
    std::string problem;
  };

  // The page shown scaled down to fit the area, for one page and size.
  struct Fitted {
    uint64_t serial;
    int page;
    int longest_side;
    std::shared_ptr<const PageImage> image;  // null where it could not be drawn
  };
  // The longer side of `full` fitted to the area, where it is shown
  // smaller than itself; else 0.
  int fitted_side(const PageImage& full) const;

  std::vector<Picture> pictures_;
  size_t current_ = 0;
  Zoom zoom_;
  PageCache cache_;
  std::optional<DrawRequest> drawing_;
  std::optional<Failed> failed_;
  std::optional<Fitted> fitted_;
  int area_width_ = 0, area_height_ = 0;
  bool saving_ = false;
};

}  // namespace torvane::viewer
