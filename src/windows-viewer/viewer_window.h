#pragma once

// torvane-view.exe's window: the page over the client area, a message in
// its place where a picture or page cannot be shown, and a status bar
// under it with the page count always in sight. What it shows is the
// viewer's controller's (src/viewer/viewer_controller.h), as in the GTK
// viewer; the window procedure only turns messages into the controller's
// calls, and the opens, draws and saves run on WindowJobs' worker.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "viewer/viewer_controller.h"
#include "window_jobs.h"

namespace torvane::viewer {

class ViewerWindow {
 public:
  // Opens every file named and shows the first at the page asked for.
  static bool create(HINSTANCE instance, const ViewOptions& options, int show);

 private:
  ViewerWindow(HWND window, Zoom zoom);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);

  void add_files(const std::vector<std::string>& paths, int first_page = 1);
  void open_pictures(const std::vector<OpenRequest>& requests);
  void refresh();  // shows what the controller says, and starts the draw it wants
  void start_draw();
  void lay_out();
  // The scroll bars for a page larger than the area, and the part in sight.
  void update_scroll_bars();
  void scroll(int bar, int code);
  void scroll_by(int bar, int pixels);
  void paint();
  bool key(WPARAM key);
  void open_dialog();
  void save_dat_dialog();
  void save_page_dialog();
  std::wstring ask_save_name(const std::string& name, const std::wstring& filter,
                             const wchar_t* extension);
  void tell_problem(const std::string& problem);
  double scale_shown();

  HWND window_;
  HWND message_ = nullptr;  // the message shown instead of a page
  HWND status_ = nullptr;   // the status bar
  ViewerController controller_;
  WindowJobs jobs_;
  RECT area_{};  // where the page is shown: the client area above the status bar
  // How far the page shown is scrolled, in area pixels, where it is larger
  // than the area.
  int scroll_x_ = 0, scroll_y_ = 0;
  bool updating_scroll_bars_ = false;
  std::vector<uint32_t> painted_;  // the screen's part of the page, reused
};

}  // namespace torvane::viewer
