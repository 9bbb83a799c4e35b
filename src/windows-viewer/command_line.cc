/*
 * Turns the program's words into ViewOptions in one pass from left to right, and lays out the help
 * text. The loop and value_of share one index, so an option that takes the following word as its
 * value moves the loop past it. The first word not understood ends the pass with `error` set,
 * while the options read before it stay filled in. Help and version are merely noted, so an error
 * later in the line is still found.
 */
#include "command_line.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "viewer/texts.h"
#include "viewer/zoom.h"

namespace torvane::viewer {

namespace {

// The whole text must be a number: "3x" stops at the x and is refused, as is one too large for an
// int. "0" parses and fails the last test, but *page already holds it by then, so the value counts
// only where this returns true.
bool read_page(std::string_view text, int* page) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), *page);
  return error == std::errc() && stop == text.data() + text.size() && *page >= 1;
}

// An option that takes a value: its value given after "=" or as the next
// word, or nothing where the line ends first.
std::optional<std::string> value_of(std::string_view word, std::string_view name,
                                    const std::vector<std::string>& arguments, size_t& next) {
  if (word.size() > name.size() && word[name.size()] == '=')
    return std::string(word.substr(name.size() + 1));
  // `next` already stands past the option. The word there is taken whatever it looks like: "--page
  // --help" gives "--help" as the page, which read_page refuses.
  if (next >= arguments.size()) return std::nullopt;
  return arguments[next++];
}

}  // namespace

ParsedViewOptions read_command_line(const std::vector<std::string>& arguments) {
  ParsedViewOptions parsed;
  ViewOptions& options = parsed.options;
  bool options_end = false;
  for (size_t next = 0; next < arguments.size();) {
    const std::string& word = arguments[next++];
    // A lone "-" counts as a file, as does an empty word.
    if (options_end || word.size() < 2 || word[0] != '-') {
      options.files.push_back(word);
      continue;
    }
    const std::string_view name = std::string_view(word).substr(0, word.find('='));
    if (word == "--") {
      options_end = true;
    } else if (word == "-h" || word == "--help") {
      options.help = true;
    } else if (word == "--version") {
      options.version = true;
    } else if (name == "--page" || name == "--zoom") {
      const std::optional<std::string> value = value_of(word, name, arguments, next);
      if (!value) {
        parsed.error = format_text(_("Missing argument for %s"), std::string(name).c_str());
        return parsed;
      }
      if (name == "--page") {
        if (!read_page(*value, &options.first_page)) {
          parsed.error =
              format_text(_("--page takes a page number from 1, not '%s'"), value->c_str());
          return parsed;
        }
      } else if (const std::optional<Zoom> zoom = parse_zoom(*value)) {
        options.zoom = *zoom;
      } else {
        parsed.error = format_text(_("--zoom takes fit or 1 to 8, not '%s'"), value->c_str());
        return parsed;
      }
    } else {
      parsed.error = format_text(_("Unknown option %s"), std::string(name).c_str());
      return parsed;
    }
  }
  return parsed;
}

std::string command_line_usage() {
  // Laid out as GLib lays out the GTK viewer's, with the same words.
  const struct {
    const char* option;
    const char* what;
  } options[] = {
      {"--page=N", _("show page N of the first picture first")},
      {"--zoom=Z", _("fit the page to the window (fit), or show each of its pixels as Z x Z "
                     "screen pixels (1 to 8)")},
      {"-h, --help", _("show this help")},
      {"--version", _("show the version")},
  };
  std::string text = std::string(_("Usage:")) + "\n  torvane-view [OPTION…] " + _("FILE…") +
                     "\n\n" + _("Shows every page of KORU pictures and .DAT files.") + "\n\n" +
                     _("Options:") + "\n";
  for (const auto& option : options) {
    std::string padded = std::string("  ") + option.option;
    // Pads to a 16-column field: "  --page=N" is 10 characters and gets 6 spaces. A longer entry
    // than 16 would be cut here.
    padded.resize(16, ' ');
    text += padded + option.what + "\n";
  }
  return text + "\n";
}

}  // namespace torvane::viewer
