#include "view_options.h"

#include <glib.h>

#include <charconv>
#include <memory>

#include "texts.h"

namespace torvane::viewer {

namespace {

bool parse_page(const char* text, int* page) {
  const std::string_view view(text);
  const auto [stop, error] = std::from_chars(view.data(), view.data() + view.size(), *page);
  return error == std::errc() && stop == view.data() + view.size() && *page >= 1;
}

// The words that GLib fills in, freed when the parse ends.
struct Words {
  gchar* page = nullptr;
  gchar* zoom = nullptr;
  gchar** files = nullptr;
  gboolean help = FALSE;
  gboolean version = FALSE;
  ~Words() {
    g_free(page);
    g_free(zoom);
    g_strfreev(files);
  }
};

using Context = std::unique_ptr<GOptionContext, decltype(&g_option_context_free)>;

// The options, with `words` to fill; GLib's own --help is left out, so
// that the exit status stays the viewer's.
Context view_context(Words& words) {
  const GOptionEntry entries[] = {
      {"page", 0, 0, G_OPTION_ARG_STRING, &words.page, _("show page N of the first picture first"),
       "N"},
      {"zoom", 0, 0, G_OPTION_ARG_STRING, &words.zoom,
       _("fit the page to the window (fit), or show each of its pixels as Z x Z screen pixels "
         "(1 to 8)"),
       "Z"},
      {"help", 'h', 0, G_OPTION_ARG_NONE, &words.help, _("show this help"), nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &words.version, _("show the version"), nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &words.files, nullptr, _("FILE…")},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  // The line names FILE… once, as the remaining words' description.
  Context context(g_option_context_new(nullptr), g_option_context_free);
  g_option_context_set_summary(context.get(),
                               _("Shows every page of KORU pictures and .DAT files."));
  g_option_context_set_help_enabled(context.get(), FALSE);
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  return context;
}

}  // namespace

ParsedViewOptions parse_view_options(const std::vector<std::string>& arguments) {
  ParsedViewOptions parsed;
  ViewOptions& options = parsed.options;
  Words words;
  Context context = view_context(words);
  // GLib reads a copy, whose first word is the program's name.
  std::vector<gchar*> line{g_strdup("torvane-view")};
  for (const std::string& argument : arguments) line.push_back(g_strdup(argument.c_str()));
  line.push_back(nullptr);
  gchar** argv = line.data();
  int argc = static_cast<int>(line.size()) - 1;
  // g_option_context_parse moves the words it takes out of argv; the
  // copies are freed from `line`, which keeps them all.
  const std::vector<gchar*> owned(line.begin(), line.end() - 1);
  GError* error = nullptr;
  const gboolean understood = g_option_context_parse(context.get(), &argc, &argv, &error);
  for (gchar* word : owned) g_free(word);
  if (!understood) {
    parsed.error = error ? error->message : _("the command line was not understood");
    g_clear_error(&error);
    return parsed;
  }
  options.help = words.help;
  options.version = words.version;
  if (words.page && !parse_page(words.page, &options.first_page)) {
    parsed.error = format_text(_("--page takes a page number from 1, not '%s'"), words.page);
    return parsed;
  }
  if (words.zoom) {
    const std::optional<Zoom> zoom = parse_zoom(words.zoom);
    if (!zoom) {
      parsed.error = format_text(_("--zoom takes fit or 1 to 8, not '%s'"), words.zoom);
      return parsed;
    }
    options.zoom = *zoom;
  }
  for (gchar** file = words.files; file && *file; ++file) options.files.emplace_back(*file);
  return parsed;
}

std::string view_usage_text() {
  Words words;
  Context context = view_context(words);
  gchar* help = g_option_context_get_help(context.get(), TRUE, nullptr);
  std::string text = help;
  g_free(help);
  return text;
}

}  // namespace torvane::viewer
