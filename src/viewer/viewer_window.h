#pragma once

// torvane-view's window: the pictures opened, one shown at a time, its
// pages, zoom and saves.

#include <gtk/gtk.h>

#include "view_options.h"

namespace torvane::viewer {

// Opens a window onto `options.files` (there may be none: the window then
// offers the Open dialog).
GtkWidget* open_viewer_window(GtkApplication* application, const ViewOptions& options);

}  // namespace torvane::viewer
