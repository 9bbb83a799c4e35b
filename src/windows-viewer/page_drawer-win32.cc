/*
 * Runs a worker thread that sleeps until request() fills the single slot, empties it under the
 * lock, then draws unlocked, so that request() need not wait for a drawing.
 */
#include "page_drawer.h"

namespace torvane::viewer {

PageDrawer::PageDrawer(HWND window) : window_(window), worker_([this] { run(); }) {}

PageDrawer::~PageDrawer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

WPARAM PageDrawer::request(std::shared_ptr<PictureDocument> document, int page) {
  std::lock_guard<std::mutex> lock(mutex_);
  document_ = std::move(document);
  page_ = page;
  waiting_ = true;
  wake_.notify_one();
  return ++number_;
}

void PageDrawer::run() {
  for (;;) {
    std::shared_ptr<PictureDocument> document;
    int page = 0;
    WPARAM number = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return waiting_ || stopping_; });
      // Tested before the slot is read, so a request still waiting at the end is dropped undrawn.
      if (stopping_) return;
      document = std::move(document_);
      page = page_;
      number = number_;
      waiting_ = false;
    }
    auto drawn = std::make_unique<DrawnPage>(document->draw_page(page));
    // The window owns the page only once the message is posted; otherwise `drawn` frees it.
    if (PostMessageW(window_, kPageDrawnMessage, number, reinterpret_cast<LPARAM>(drawn.get())))
      drawn.release();
  }
}

}  // namespace torvane::viewer
