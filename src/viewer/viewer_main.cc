// torvane-view [--page N] [--zoom fit|1..8] FILE...

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "texts.h"
#include "version.h"
#include "view_options.h"
#include "viewer_window.h"

namespace {

struct Start {
  torvane::viewer::ViewOptions options;
};

void activate(GtkApplication* application, gpointer user_data) {
  const Start& start = *static_cast<const Start*>(user_data);
  gtk_window_present(GTK_WINDOW(torvane::viewer::open_viewer_window(application, start.options)));
}

}  // namespace

int main(int argc, char** argv) {
  // The user's language before the first word, the usage's included.
  std::setlocale(LC_ALL, "");
#if TORVANE_NLS
  torvane::bind_text_domain(torvane::viewer::kViewerTextDomain, TORVANE_INSTALLED_LOCALEDIR, true);
  textdomain(torvane::viewer::kViewerTextDomain);
  torvane::use_message_domain(torvane::viewer::kViewerTextDomain);
#endif
  // The line is read here, before GTK sees it, so that its words and exit
  // statuses are the viewer's own; GTK's own options are not taken.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const torvane::viewer::ParsedViewOptions parsed = torvane::viewer::parse_view_options(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "torvane-view: %s\n%s", parsed.error.c_str(),
                 torvane::viewer::view_usage_text().c_str());
    return 2;
  }
  if (parsed.options.help) {
    return std::fputs(torvane::viewer::view_usage_text().c_str(), stdout) < 0 ? 1 : 0;
  }
  if (parsed.options.version) {
    return std::printf("torvane-view %s\n", TORVANE_VERSION) < 0 ? 1 : 0;
  }
  Start start{parsed.options};
  // Each launch is a window of its own, as a double-click on a file expects.
  GtkApplication* application =
      gtk_application_new("org.example.torvane.View", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(activate), &start);
  const int status = g_application_run(G_APPLICATION(application), 1, argv);
  g_object_unref(application);
  return status;
}
