#pragma once

// What the window's two files share: the window's state, and the calls
// that its actions make of the rest of the window (viewer_window.cc).

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "viewer_controller.h"

namespace torvane::viewer {

// The files of every window: documents keep a reference to it, and may
// outlive their window on a worker.
FileSystem& files();

struct Viewer {
  Viewer(GtkWindow* shown_in, Zoom zoom)
      : window(shown_in), widgets(gtk_builder_new()), controller(zoom) {}
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;
  ~Viewer() { g_object_unref(widgets); }

  GtkWindow* window;
  GtkBuilder* widgets;
  ViewerController controller;
  std::vector<uint32_t> painted;   // the screen's part of the page, reused
  bool updating_controls = false;  // set while the drop-downs are set from here
  bool closed = false;
  std::shared_ptr<std::atomic<bool>> cancel_save;

  GtkWidget* widget(const char* id) const {
    return GTK_WIDGET(gtk_builder_get_object(widgets, id));
  }
};

// The viewer of an open window, or null.
Viewer* viewer_of(gpointer window);

// `work` runs on a worker thread, then `done` on the interface thread,
// unless the window has closed in between.
void run_in_worker(Viewer& viewer, std::function<void()> work, std::function<void(Viewer&)> done);

// Shows what the controller says, and starts the draw it wants.
void refresh(Viewer& viewer);
// Adds the pictures at `paths` and shows the first.
void add_files(Viewer& viewer, const std::vector<std::string>& paths);

// The window's actions and their keys (window_actions.cc).
void add_actions(Viewer& viewer, GtkApplication* application);

}  // namespace torvane::viewer
