#pragma once

// What torvane-view.exe shows, with no Win32 in it: the pictures opened,
// the one shown, its page and the zoom, and the words of the title and
// the status line. The window procedure only turns keys and clicks into
// these calls and draws what they say.

#include <memory>
#include <string>
#include <vector>

#include "picture_document.h"
#include "zoom.h"

namespace torvane::viewer {

class ViewerState {
 public:
  void add(std::shared_ptr<PictureDocument> document);
  bool empty() const { return documents_.empty(); }
  PictureDocument* current() const {
    return documents_.empty() ? nullptr : documents_[index_].get();
  }
  std::shared_ptr<PictureDocument> current_shared() const {
    return documents_.empty() ? nullptr : documents_[index_];
  }
  int page() const { return page_; }
  Zoom zoom() const { return zoom_; }
  void set_zoom(Zoom zoom) { zoom_ = zoom; }

  // Page `page` of the picture shown, held within its pages; true where
  // that changed what is shown.
  bool go_to_page(int page);
  bool next_page() { return go_to_page(page_ + 1); }
  bool previous_page() { return go_to_page(page_ - 1); }
  bool first_page() { return go_to_page(1); }
  bool last_page() { return go_to_page(current() ? current()->pages() : 1); }
  // The first picture opened, at its page 1.
  void first_picture() {
    index_ = 0;
    page_ = 1;
  }
  // The next or previous picture, round the list, from its page 1.
  bool next_picture();
  bool previous_picture();

  // "PIC.KRU - page 2 of 4 - torvane-view", with why not where the
  // picture or its page cannot be shown.
  std::string title(const std::string& page_problem) const;
  // "page 2 of 4   640 x 400   zoom 2x   picture 1 of 3"; the problem of a
  // picture or of a page that cannot be shown, where there is one.
  std::string status(const std::string& page_problem) const;

 private:
  std::vector<std::shared_ptr<PictureDocument>> documents_;
  size_t index_ = 0;
  int page_ = 1;
  Zoom zoom_;
};

}  // namespace torvane::viewer
