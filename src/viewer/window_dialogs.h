#pragma once

// The window's questions: which pictures to open, where to save, and
// whether to replace files. Each answer comes to a callback with the
// window asked from, which may have closed in between.

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace torvane::viewer {

// Asks for pictures to open.
void ask_for_pictures(GtkWindow* window,
                      std::function<void(GtkWindow*, const std::vector<std::string>&)> chosen);

// Asks where to save: a file named `suggested` beside it, or with
// `folder`, a folder, starting in the one `suggested` lies in.
void ask_where_to_save(GtkWindow* window, const char* title, bool folder,
                       const std::string& suggested,
                       std::function<void(GtkWindow*, const std::string&)> chosen);

// Asks `question` with Replace and Cancel; `replace` is called on Replace.
void ask_to_replace(GtkWindow* window, const std::string& question,
                    std::function<void(GtkWindow*)> replace);

// The local paths of a list of GFile, as a drop gives them.
std::vector<std::string> paths_of_files(GSList* files);

}  // namespace torvane::viewer
