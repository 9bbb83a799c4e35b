#pragma once

// Draws pages off the window's thread: one worker, one request waiting at
// most (a newer one replaces it), so that holding a key down never queues
// pages and at most two pages are held, the one shown and the one drawn.
// A page drawn is handed to the window by a posted message.

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "picture_document.h"

namespace torvane::viewer {

// Posted to the window with a DrawnPage* in lParam (the window owns it)
// and the request's number in wParam.
constexpr UINT kPageDrawnMessage = WM_APP + 1;

class PageDrawer {
 public:
  explicit PageDrawer(HWND window);
  ~PageDrawer();
  PageDrawer(const PageDrawer&) = delete;
  PageDrawer& operator=(const PageDrawer&) = delete;

  // Asks for page `page` of `document`; returns the request's number.
  WPARAM request(std::shared_ptr<PictureDocument> document, int page);

 private:
  void run();

  HWND window_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<PictureDocument> document_;
  int page_ = 0;
  WPARAM number_ = 0;
  bool waiting_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace torvane::viewer
