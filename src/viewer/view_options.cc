/*
 * Turns the command line into ViewOptions in one pass from left to right, and holds the usage
 * text. The first bad argument ends the pass with an error text, and what was read before it stays
 * in the result. Words that are not options collect as files in their order, and a later --page or
 * --zoom overrides an earlier one.
 */
#include "view_options.h"

#include <charconv>

#include "texts.h"

namespace torvane::viewer {

namespace {

// The number must use up the whole text, so "3x", "+3" and an empty value are refused, as are 0
// and a number too large for int.
bool parse_page(const std::string& text, int* page) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *page);
  return error == std::errc() && stop == end && *page >= 1;
}

}  // namespace

ParsedViewOptions parse_view_options(const std::vector<std::string>& arguments) {
  ParsedViewOptions parsed;
  ViewOptions& options = parsed.options;
  bool only_files = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and an empty argument count as files, and so does everything after "--".
    if (only_files || argument.empty() || argument[0] != '-' || argument == "-") {
      options.files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      only_files = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (argument == "--version") {
      options.version = true;
      continue;
    }
    // Both "--page 3" and "--page=3".
    std::string name = argument;
    std::string value;
    bool has_value = false;
    // Splits at the first '=', so "--page=" has a value, though an empty one, and does not take
    // the next argument.
    if (const size_t equals = argument.find('='); equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      has_value = true;
    }
    if (name != "--page" && name != "--zoom") {
      parsed.error = format_text(_("unknown option %s"), name.c_str());
      return parsed;
    }
    if (!has_value) {
      if (i + 1 == arguments.size()) {
        parsed.error = format_text(_("%s needs a value"), name.c_str());
        return parsed;
      }
      // Takes the next argument whatever it looks like: in "--page --zoom", "--zoom" is the page's
      // value and is refused.
      value = arguments[++i];
    }
    if (name == "--page" && !parse_page(value, &options.first_page)) {
      parsed.error = format_text(_("--page takes a page number from 1, not '%s'"), value.c_str());
      return parsed;
    }
    if (name == "--zoom") {
      const std::optional<Zoom> zoom = parse_zoom(value);
      if (!zoom) {
        parsed.error = format_text(_("--zoom takes fit or 1 to 8, not '%s'"), value.c_str());
        return parsed;
      }
      options.zoom = *zoom;
    }
  }
  return parsed;
}

std::string view_usage_text() {
  return _(
      "usage: torvane-view [--page N] [--zoom fit|1..8] FILE...\n"
      "Shows every page of KORU pictures and .DAT files.\n"
      "  --page N      show page N of the first picture first\n"
      "  --zoom Z      fit the page to the window (fit), or show each of its\n"
      "                pixels as Z x Z screen pixels (1 to 8)\n");
}

}  // namespace torvane::viewer
