#pragma once

// torvane-view's command line: torvane-view [--page N] [--zoom fit|1..8] FILE...,
// read with GLib's GOptionContext as GNOME programs read theirs (view_options.cc).
// torvane-view.exe, built without GLib, fills the same options with a
// reader of its own (src/windows-viewer/command_line.h).

#include <string>
#include <vector>

#include "zoom.h"

namespace torvane::viewer {

struct ViewOptions {
  int first_page = 1;  // the page shown first, of the first picture
  Zoom zoom;
  std::vector<std::string> files;
  bool help = false;
  bool version = false;
};

struct ParsedViewOptions {
  ViewOptions options;
  std::string error;  // empty where the line was understood
};

// `arguments` without the program's name.
ParsedViewOptions parse_view_options(const std::vector<std::string>& arguments);

std::string view_usage_text();

}  // namespace torvane::viewer
