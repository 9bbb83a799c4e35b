#pragma once

// torvane-view.exe's command line, torvane-view [--page N] [--zoom fit|1..8]
// FILE..., read as the GTK viewer's GOptionEntry reads its own (no GLib on
// Windows): --page N and --page=N alike, options anywhere among the files,
// "--" before files whose names begin with a dash, and the same words for
// a line it does not understand.

#include <string>
#include <vector>

#include "viewer/view_options.h"

namespace torvane::viewer {

// `arguments` without the program's name, into the GTK viewer's options
// (view_options.h, whose GLib reading is not built here).
ParsedViewOptions read_command_line(const std::vector<std::string>& arguments);

// What --help prints: the line, what the program does, and each option.
std::string command_line_usage();

}  // namespace torvane::viewer
