/*
 * Puts questions to the user through GTK's file chooser and message dialogs, and passes the
 * answers to callbacks. Each asking function builds its dialog, shows it and returns at once; the
 * callback waits in a heap-allocated Asked that the response handler takes over and frees. Only an
 * accepting response calls it, so a caller hears nothing of a cancelled question. Questions that
 * need the file chooser first check that its settings are installed, and show a warning instead
 * where they are not.
 */
#include "window_dialogs.h"

#include <memory>

#include "texts.h"

// GTK 4.10 deprecates the file chooser and the message dialogs for ones
// that 4.8, Debian 12's, does not have.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace torvane::viewer {

namespace {

// GTK's own file chooser reads its settings through GSettings, and aborts
// the program where their schema is not installed; without it the window
// says so and goes on.
constexpr char kChooserSchema[] = "org.gtk.gtk4.Settings.FileChooser";

// The default source is null where no schemas are installed at all. TRUE makes the lookup search
// the parent sources too, so a schema in any of the system's data directories counts.
bool chooser_settings_installed() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kChooserSchema, TRUE) : nullptr;
  if (schema) g_settings_schema_unref(schema);
  // Only compared with null: the reference has already been given back, so the schema must not be
  // used here.
  return schema != nullptr;
}

void tell(GtkWindow* window, const std::string& text) {
  // The text goes in through "%s" because the parameter is a printf format, and a percent sign in
  // the text would otherwise be read as a directive.
  GtkWidget* dialog = gtk_message_dialog_new(window, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), _("No File Chooser"));
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

// False, after telling why, where no file chooser can be shown.
bool chooser_can_open(GtkWindow* window) {
  if (chooser_settings_installed()) return true;
  tell(window, format_text(_("The file chooser cannot be shown: GTK's settings (%s) are not "
                             "installed. Name the pictures on the command line, or drop them "
                             "on the window."),
                           kChooserSchema));
  return false;
}

// The list hands out a new reference with each item, which is given back after use. A file without
// a local path, such as one on a remote mount, is left out, so the result may be shorter than the
// list or empty.
std::vector<std::string> paths_of(GListModel* files) {
  std::vector<std::string> paths;
  const guint count = g_list_model_get_n_items(files);
  for (guint i = 0; i < count; ++i) {
    GFile* file = G_FILE(g_list_model_get_item(files, i));
    if (char* path = g_file_get_path(file)) {
      paths.emplace_back(path);
      g_free(path);
    }
    g_object_unref(file);
  }
  return paths;
}

// A question's answer to come, holding its window until then.
template <typename Answer>
struct Asked {
  GtkWindow* window;
  Answer answer;
  // The reference keeps the window object valid until the answer, even if it is closed first. The
  // callback can then ask viewer_of() about it without touching freed memory.
  Asked(GtkWindow* asking, Answer call) : window(asking), answer(std::move(call)) {
    g_object_ref(window);
  }
  ~Asked() { g_object_unref(window); }
  // A copy would give back a reference it never took, so copying is ruled out.
  Asked(const Asked&) = delete;
  Asked& operator=(const Asked&) = delete;
};

GtkFileFilter* picture_filter() {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, _("KORU pictures and .DAT files"));
  gtk_file_filter_add_mime_type(filter, "image/x-koru");
  // Both cases are listed since pattern matching may be case-sensitive. A name such as a.Kru is
  // then shown through its MIME type, or under All files.
  for (const char* pattern : {"*.KRU", "*.kru", "*.DAT", "*.dat"}) {
    gtk_file_filter_add_pattern(filter, pattern);
  }
  return filter;
}

}  // namespace

void ask_for_pictures(GtkWindow* window,
                      std::function<void(GtkWindow*, const std::vector<std::string>&)> chosen) {
  if (!chooser_can_open(window)) return;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      _("Open Pictures"), window, GTK_FILE_CHOOSER_ACTION_OPEN, _("_Open"), _("_Cancel"));
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), picture_filter());
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, _("All files"));
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
  using Answer = std::function<void(GtkWindow*, const std::vector<std::string>&)>;
  // The native dialog belongs to this code and not to GTK, so its reference is kept while it is
  // shown and dropped at the end of the handler.
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* answered, int response, gpointer data) {
                     // Taking ownership first frees the callback and the window reference on every
                     // response, Cancel included.
                     std::unique_ptr<Asked<Answer>> asked(static_cast<Asked<Answer>*>(data));
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(answered));
                       asked->answer(asked->window, paths_of(files));
                       g_object_unref(files);
                     }
                     g_object_unref(answered);
                   }),
                   (new Asked<Answer>(window, std::move(chosen))));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void ask_where_to_save(GtkWindow* window, const char* title, bool folder,
                       const std::string& suggested,
                       std::function<void(GtkWindow*, const std::string&)> chosen) {
  if (!chooser_can_open(window)) return;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title, window, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_SAVE,
      _("_Save"), _("_Cancel"));
  // Beside the picture, under torvane's name for it.
  char* directory = g_path_get_dirname(suggested.c_str());
  // Makes a relative directory relative to the working directory: for "x.DAT" the directory is
  // ".", while "/a/b/x.DAT" gives "/a/b" and the name "x.DAT".
  GFile* directory_file = g_file_new_for_commandline_arg(directory);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), directory_file, nullptr);
  g_object_unref(directory_file);
  g_free(directory);
  // A name can be set only when saving a file; when choosing a folder, the last part of the
  // suggestion goes unused.
  if (!folder) {
    char* name = g_path_get_basename(suggested.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
    g_free(name);
  }
  using Answer = std::function<void(GtkWindow*, const std::string&)>;
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* answered, int response, gpointer data) {
                     std::unique_ptr<Asked<Answer>> asked(static_cast<Asked<Answer>*>(data));
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(answered));
                       char* path = file ? g_file_get_path(file) : nullptr;
                       // Without a local path the answer is not called, as if the user had
                       // cancelled.
                       if (path) asked->answer(asked->window, path);
                       g_free(path);
                       if (file) g_object_unref(file);
                     }
                     g_object_unref(answered);
                   }),
                   (new Asked<Answer>(window, std::move(chosen))));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void ask_to_replace(GtkWindow* window, const std::string& question,
                    std::function<void(GtkWindow*)> replace) {
  GtkWidget* dialog = gtk_message_dialog_new(window, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), _("Replace Files?"));
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Cancel"), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Replace"), GTK_RESPONSE_ACCEPT);
  // Cancel is the default, so pressing Enter without thinking does not overwrite files.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  using Answer = std::function<void(GtkWindow*)>;
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkDialog* answered, int response, gpointer data) {
                     std::unique_ptr<Asked<Answer>> asked(static_cast<Asked<Answer>*>(data));
                     // The question is taken down before the answer runs, so it is gone when the
                     // save starts. The window passed on is held by the Asked, not by the dialog.
                     // Closing the dialog sends another response than accept, and so counts as a
                     // refusal.
                     gtk_window_destroy(GTK_WINDOW(answered));
                     if (response == GTK_RESPONSE_ACCEPT) asked->answer(asked->window);
                   }),
                   (new Asked<Answer>(window, std::move(replace))));
  gtk_window_present(GTK_WINDOW(dialog));
}

// The list and its files stay the caller's: unlike in paths_of(), no reference is taken here, so
// none is given back.
std::vector<std::string> paths_of_files(GSList* files) {
  std::vector<std::string> paths;
  for (GSList* item = files; item; item = item->next) {
    if (char* path = g_file_get_path(G_FILE(item->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  return paths;
}

}  // namespace torvane::viewer

// Ends the range begun above the namespace; calls to the deprecated dialogs must stay between the
// two to compile without warnings.
G_GNUC_END_IGNORE_DEPRECATIONS
