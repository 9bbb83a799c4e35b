#pragma once

// torvane-view.exe's window: the page shown over the whole client area,
// a status line under it, keys, the Open and Save dialogs and files
// dropped on it. What is shown is ViewerState's; pages come drawn from
// PageDrawer, off this thread.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "files/windows_file_system.h"
#include "page_drawer.h"
#include "view_options.h"
#include "viewer_state.h"

namespace torvane::viewer {

class ViewerWindow {
 public:
  // Opens every file of `options` and shows the first at its first page.
  static bool create(HINSTANCE instance, const ViewOptions& options, int show);

 private:
  explicit ViewerWindow(HWND window) : window_(window), drawer_(window) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);

  void open(const std::string& path);
  void show_page();  // asks for the page shown, and says so
  void update_texts();
  void paint();
  bool key(WPARAM key);
  void open_dialog();
  void save_dat_dialog();
  void save_png_dialog();
  std::wstring ask_save_name(const std::string& name, const wchar_t* filter,
                             const wchar_t* extension);
  void take_drawn(WPARAM number, DrawnPage* drawn);
  int status_height() const;

  HWND window_;
  WindowsFileSystem files_;
  ViewerState state_;
  PageDrawer drawer_;
  WPARAM wanted_ = 0;                // the request whose page is awaited
  std::shared_ptr<const PageImage> image_;  // the page shown, drawn
  std::string page_problem_;
  bool drawing_ = false;
};

}  // namespace torvane::viewer
