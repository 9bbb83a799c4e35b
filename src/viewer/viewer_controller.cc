/*
 * Holds what the viewer shows as plain state and hands out the slow work as requests.
 * add_pictures() and choose_shape() return opens, whose documents come back through opened();
 * next_draw() returns one draw, whose result drawn() puts in cache_, fitted_ or failed_. view()
 * and page_shown() look results up by document serial and page number, so one that comes back late
 * is not taken for the page now wanted. next_draw() has to be called again after drawn() and after
 * a change of picture, page, zoom or area.
 */
#include "viewer_controller.h"

#include <algorithm>

#include "names/paths.h"
#include "texts.h"

namespace torvane::viewer {

namespace {

std::string titled(const std::string& title) { return title + " — torvane-view"; }

}  // namespace

ViewerController::ViewerController(Zoom zoom, size_t cache_bytes, size_t cache_pages)
    : zoom_(zoom), cache_(cache_bytes, cache_pages) {}

std::vector<OpenRequest> ViewerController::add_pictures(const std::vector<std::string>& paths,
                                                        int first_page) {
  std::vector<OpenRequest> requests;
  if (paths.empty()) return requests;
  // The first new picture lands at the old end of the list.
  current_ = pictures_.size();
  for (const std::string& path : paths) {
    pictures_.push_back(Picture{path, nullptr, 1});
    requests.push_back(OpenRequest{path, std::nullopt, 0});
  }
  // Only the lower bound can be kept here; opened() applies the upper one once the page count is
  // known.
  pictures_[current_].page = std::max(first_page, 1);
  return requests;
}

void ViewerController::opened(const OpenRequest& request,
                              std::shared_ptr<PictureDocument> document) {
  // A .DAT shaped anew is found by the serial it replaces, a first open by its path. Where one
  // path was added twice, each answer fills the first entry still empty, as the loop returns after
  // one match.
  for (Picture& picture : pictures_) {
    const bool replacing =
        request.replaced != 0 && picture.document && picture.document->serial() == request.replaced;
    const bool first_open =
        request.replaced == 0 && !picture.document && picture.path == request.path;
    if (!replacing && !first_open) continue;
    // Pages drawn in the old shape must not stay in the cache.
    if (replacing) cache_.forget(request.replaced);
    picture.document = document;
    // std::clamp needs an upper bound no lower than 1, so a document without pages still gets page
    // 1.
    picture.page = std::clamp(picture.page, 1, std::max(1, document->pages()));
    return;
  }
}

std::shared_ptr<PictureDocument> ViewerController::document() const {
  return current_ < pictures_.size() ? pictures_[current_].document : nullptr;
}

int ViewerController::current_page() const {
  return current_ < pictures_.size() ? pictures_[current_].page : 0;
}

void ViewerController::go_to_page(int page) {
  const std::shared_ptr<PictureDocument> shown = document();
  if (!shown || shown->pages() == 0) return;
  pictures_[current_].page = std::clamp(page, 1, shown->pages());
}

void ViewerController::go_to_picture(size_t index) {
  if (index < pictures_.size()) current_ = index;
}

std::optional<OpenRequest> ViewerController::choose_shape(size_t index) {
  const std::shared_ptr<PictureDocument> shown = document();
  if (!shown || index >= shown->shape_choices().size()) return std::nullopt;
  const std::optional<torvane_dat_shape> now = shown->shape();
  const torvane_dat_shape& chosen = shown->shape_choices()[index];
  // Choosing the shape already shown asks for no new open.
  if (now && now->pages == chosen.pages && now->rows == chosen.rows &&
      now->row_bytes == chosen.row_bytes) {
    return std::nullopt;
  }
  return OpenRequest{shown->path(), chosen, shown->serial()};
}

bool ViewerController::set_area(int width, int height) {
  if (width == area_width_ && height == area_height_) return false;
  area_width_ = width;
  area_height_ = height;
  return true;
}

int ViewerController::fitted_side(const PageImage& full) const {
  if (!zoom_.fit || area_width_ <= 0 || area_height_ <= 0) return 0;
  const double scale = shown_scale(zoom_, full.width(), full.height(), area_width_, area_height_);
  // A page that need not shrink is shown from its full image, which 0 stands for.
  if (scale >= 1) return 0;
  const int longest = std::max(full.width(), full.height());
  // At scale 0.5 a page of 640 × 400 gives 320. The lower bound of 1 keeps a tiny result from
  // becoming 0, which means full size.
  return std::max(1, static_cast<int>(longest * scale));
}

std::optional<DrawRequest> ViewerController::next_draw() {
  const std::shared_ptr<PictureDocument> shown = document();
  if (drawing_ || !shown || !shown->showable()) return std::nullopt;
  const int page = current_page();
  // Without this, a page that cannot be drawn would be asked for again on each call.
  if (failed_ && failed_->serial == shown->serial() && failed_->page == page) return std::nullopt;
  const std::shared_ptr<const PageImage> full = cache_.find(shown->serial(), page);
  // The full page comes first, since fitted_side() needs its size.
  if (!full) {
    drawing_ = DrawRequest{shown, page, 0};
    return drawing_;
  }
  const int side = fitted_side(*full);
  // An attempt that came back without an image matches too, so it is not repeated for the same
  // size.
  if (side == 0 || (fitted_ && fitted_->serial == shown->serial() && fitted_->page == page &&
                    fitted_->longest_side == side)) {
    return std::nullopt;
  }
  drawing_ = DrawRequest{shown, page, side};
  return drawing_;
}

std::shared_ptr<const PageImage> ViewerController::page_shown() {
  const std::shared_ptr<PictureDocument> shown = document();
  if (!shown || !shown->showable()) return nullptr;
  std::shared_ptr<const PageImage> full = cache_.find(shown->serial(), current_page());
  if (!full) return nullptr;
  const int side = fitted_side(*full);
  // An image fitted to another page or an earlier area size is passed over, and the full page
  // stands in until the new one is drawn.
  if (side != 0 && fitted_ && fitted_->image && fitted_->serial == shown->serial() &&
      fitted_->page == current_page() && fitted_->longest_side == side) {
    return fitted_->image;
  }
  return full;
}

void ViewerController::drawn(const DrawRequest& request, DrawnPage page) {
  // Cleared after a failure as well, else next_draw() would hand out nothing more.
  drawing_.reset();
  if (request.longest_side != 0) {
    // Where the fitted page cannot be had, the full one is shown instead.
    fitted_ = Fitted{request.document->serial(), request.page, request.longest_side,
                     std::move(page.image)};
    return;
  }
  if (page.image) {
    cache_.put(request.document->serial(), request.page, std::move(page.image));
  } else {
    // One failure is held at a time; a later one takes its place.
    failed_ = Failed{request.document->serial(), request.page, std::move(page.problem)};
  }
}

ViewState ViewerController::view() {
  ViewState view;
  view.zoom = zoom_;
  view.current = current_;
  for (const Picture& picture : pictures_) view.pictures.push_back(last_component(picture.path));
  view.title = "torvane-view";
  view.page_label = _("No picture");
  if (current_ >= pictures_.size()) return view;
  const Picture& picture = pictures_[current_];
  const PictureDocument* shown = picture.document.get();
  if (!shown) {
    view.showing = Showing::kOpening;
    view.page_label = _("Opening…");
    view.title = titled(last_component(picture.path));
    return view;
  }
  const int pages = shown->pages();
  view.facts = shown->facts();
  view.page_label = pages > 0 ? format_text(_("Page %d of %d"), picture.page, pages)
                              : std::string(_("No pages to show"));
  view.can_go_back = pages > 0 && picture.page > 1;
  view.can_go_on = pages > 0 && picture.page < pages;
  const std::optional<torvane_dat_shape> shape = shown->shape();
  for (const torvane_dat_shape& choice : shown->shape_choices()) {
    if (shape && shape->pages == choice.pages && shape->rows == choice.rows &&
        shape->row_bytes == choice.row_bytes) {
      // Read before the push, the size is the index this shape is about to get.
      view.shape_shown = view.shapes.size();
    }
    // Eight pixels a byte: a row of 80 bytes is told as 640 wide.
    view.shapes.push_back(format_text(
        P_("%d page of %d × %d", "%d pages of %d × %d", static_cast<unsigned long>(choice.pages)),
        choice.pages, choice.row_bytes * 8, choice.rows));
  }
  view.can_save_dat = shown->convertible() && !saving_;
  view.can_save_pages = pages > 0 && !saving_;

  // TRANSLATORS: the window's title: the file's name, the page, the pages.
  const std::string page_title =
      titled(format_text(_("%s — page %d of %d"), shown->name().c_str(), picture.page, pages));
  const std::string failed_title =
      titled(format_text(_("%s — cannot be shown"), shown->name().c_str()));
  // The order decides: first a document that cannot be shown, then a page whose draw failed, then
  // a page in the cache. What remains is still to be drawn.
  if (!shown->showable()) {
    view.showing = Showing::kMessage;
    view.message = shown->problem();
    view.title = failed_title;
  } else if (failed_ && failed_->serial == shown->serial() && failed_->page == picture.page) {
    view.showing = Showing::kMessage;
    view.message = failed_->problem;
    view.title = failed_title;
  } else if ((view.page = cache_.find(shown->serial(), picture.page))) {
    view.showing = Showing::kPage;
    view.title = page_title;
    view.can_save_page = !saving_;
  } else {
    // Being drawn: the title changes only once the page is there.
    view.showing = Showing::kOpening;
    view.title = titled(shown->name());
  }
  return view;
}

}  // namespace torvane::viewer
