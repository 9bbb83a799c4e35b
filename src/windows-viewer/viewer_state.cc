/*
 * Keeps which picture and which page of it are shown, and words them for the title and the status
 * line. The page counts from 1 and goes back to 1 whenever the picture changes. The moves return
 * true only where something changed, so a caller can tell when there is a new page to show.
 */
#include "viewer_state.h"

#include "zoom.h"

namespace torvane::viewer {

void ViewerState::add(std::shared_ptr<PictureDocument> document) {
  documents_.push_back(std::move(document));
  index_ = documents_.size() - 1;
  page_ = 1;
}

bool ViewerState::go_to_page(int page) {
  const PictureDocument* document = current();
  if (!document || document->pages() == 0) return false;
  // Out of range goes to the nearest end: page 9 of 5 becomes 5, which returns false if page 5 is
  // already shown.
  if (page < 1) page = 1;
  if (page > document->pages()) page = document->pages();
  if (page == page_) return false;
  page_ = page;
  return true;
}

bool ViewerState::next_picture() {
  if (documents_.size() < 2) return false;
  index_ = (index_ + 1) % documents_.size();
  page_ = 1;
  return true;
}

bool ViewerState::previous_picture() {
  if (documents_.size() < 2) return false;
  // The size is added before 1 is taken away, as the unsigned index would wrap below zero: from 0
  // of 3, (0 + 3 - 1) % 3 gives 2, the last.
  index_ = (index_ + documents_.size() - 1) % documents_.size();
  page_ = 1;
  return true;
}

std::string ViewerState::title(const std::string& page_problem) const {
  const PictureDocument* document = current();
  if (!document) return "torvane-view";
  // A document that cannot be shown has its own problem told, and page_problem is left out.
  if (!document->showable()) return document->name() + ": " + document->problem() + " - torvane-view";
  std::string title =
      document->name() + " - page " + std::to_string(page_) + " of " + std::to_string(document->pages());
  if (!page_problem.empty()) title += ": " + page_problem;
  return title + " - torvane-view";
}

std::string ViewerState::status(const std::string& page_problem) const {
  const PictureDocument* document = current();
  if (!document) return "Open a KORU picture or a .DAT file (Ctrl+O), or drop one here.";
  std::string text;
  if (!document->showable()) {
    text = document->name() + ": " + document->problem();
  } else {
    text = "page " + std::to_string(page_) + " of " + std::to_string(document->pages()) + "   " +
           std::to_string(document->info().width) + " x " +
           std::to_string(document->info().height) + "   zoom " + zoom_text(zoom_);
    if (!page_problem.empty()) text += "   " + page_problem;
  }
  if (documents_.size() > 1)
    text += "   picture " + std::to_string(index_ + 1) + " of " + std::to_string(documents_.size());
  return text;
}

}  // namespace torvane::viewer
