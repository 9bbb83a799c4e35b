#pragma once

// torvane-view.exe's command line, torvane-view [--page N] [--zoom fit|1..8]
// FILE..., read as the GTK viewer's GOptionEntry reads its own (no GLib on
// Windows): --page N and --page=N alike, options anywhere among the files,
// "--" before files whose names begin with a dash, and the same words for
// a line it does not understand.

#include <string>
#include <vector>

#include "viewer/zoom.h"

namespace torvane::viewer {

struct CommandLine {
  int first_page = 1;  // the page shown first, of the first picture
  Zoom zoom;
  std::vector<std::string> files;
  bool help = false;
  bool version = false;
  std::string error;  // empty where the line was understood
};

// `arguments` without the program's name.
CommandLine read_command_line(const std::vector<std::string>& arguments);

// What --help prints: the line, what the program does, and each option.
std::string command_line_usage();

}  // namespace torvane::viewer
