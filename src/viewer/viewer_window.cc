/*
 * Builds the viewer's GTK window and keeps its state in one Viewer, owned by the window. User
 * actions change the current entry, page or zoom and end in show_page() or update_controls(),
 * which bring the widgets in line with the state. Opening, drawing and saving run as jobs on
 * worker threads; their results come back on the interface thread, where the widgets and the lists
 * are changed. A result is matched by path or document serial before it is used, since the user
 * may have moved on meanwhile.
 */
#include "viewer_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/posix_file_system.h"
#include "page_cache.h"
#include "picture_document.h"
#include "saving.h"
#include "texts.h"
#include "zoom.h"

namespace torvane::viewer {

namespace {

// Drawn pages kept for paging back: at most this many bytes and pages.
constexpr size_t kPageCacheBytes = size_t{96} << 20;
constexpr size_t kPageCachePages = 8;

// One picture in the window's list. Its document comes from a worker; until
// then it is null.
struct Entry {
  // Also the key by which document_opened() finds the entry that a first open belongs to.
  std::string path;
  std::shared_ptr<PictureDocument> document;
  // Counted from 1 and kept per picture, so that coming back to a picture finds the page it was
  // left at. It may lie past the end until document_opened() learns how many pages there are.
  int page = 1;
};

// The state behind one window, stored on the window under the key "torvane-viewer" and deleted
// with it. The widget pointers are borrowed from the window's widget tree. Apart from `files` and
// the flag that `cancel_save` points to, which workers use too, the members belong to the
// interface thread and have no lock.
struct Viewer {
  GtkWindow* window = nullptr;
  GtkWidget* pictures = nullptr;  // a drop-down of the pictures opened
  GtkStringList* picture_names = nullptr;
  GtkWidget* previous_button = nullptr;
  GtkWidget* next_button = nullptr;
  GtkWidget* page_label = nullptr;
  GtkWidget* shapes = nullptr;  // a drop-down, shown where a .DAT's shape is the user's to choose
  GtkStringList* shape_names = nullptr;
  GtkWidget* zoom_choice = nullptr;
  GtkWidget* stack = nullptr;  // "picture", "message" or "empty"
  GtkWidget* scroller = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* message = nullptr;
  GtkWidget* facts = nullptr;
  GtkWidget* notice = nullptr;  // what the last save did
  GtkWidget* progress = nullptr;
  GtkWidget* cancel_button = nullptr;

  PosixFileSystem files;
  // Full-size pages by document serial and page number, so that two shapes of one .DAT do not
  // share entries.
  PageCache cache{kPageCacheBytes, kPageCachePages};
  std::vector<Entry> entries;
  // An index into `entries`. With an empty list it is 0 and points at nothing, which
  // current_entry() turns into null.
  size_t current = 0;
  Zoom zoom;
  // Null where a message or the empty view is shown. draw_area() paints it and the zoom code takes
  // the page's size from it.
  std::shared_ptr<const PageImage> shown;         // the page in the drawing area
  // Each is a serial and a page. show_page() reads the list so that paging away and back does not
  // draw the same page twice.
  std::vector<std::pair<uint64_t, int>> drawing;  // pages asked of workers, not yet back
  // GTK sends notify::selected for changes made by code as well as by the user. The handlers
  // return while this is set; otherwise filling a drop-down would count as a choice and start a
  // new round of changes.
  bool updating_controls = false;                 // set while the drop-downs are set from here
  // Set when the window is asked to close, so that job_done() drops results that arrive later.
  bool closed = false;
  bool saving = false;
  // Shared with the running save, which reads it on its worker. Null until the first save;
  // start_save() puts a new flag here for each one.
  std::shared_ptr<std::atomic<bool>> cancel_save;
};

Viewer* viewer_of(gpointer window) {
  return static_cast<Viewer*>(g_object_get_data(G_OBJECT(window), "torvane-viewer"));
}

// The pointer goes into a vector, so it must not be kept across add_pictures(), whose push_back
// may move the entries.
Entry* current_entry(Viewer& viewer) {
  return viewer.current < viewer.entries.size() ? &viewer.entries[viewer.current] : nullptr;
}

// ---- Work off the interface thread ----------------------------------------

// `work` runs on a worker thread, then `done` on the interface thread,
// unless the window has closed in between.
struct Job {
  // Must not touch widgets, as GTK may be used only from the interface thread. What it finds out
  // is left in an object shared with `done`.
  std::function<void()> work;
  std::function<void(Viewer&)> done;
};

// Runs on the worker thread. The value returned carries nothing; returning it is what makes GTask
// call job_done() on the interface thread.
void run_job(GTask* task, gpointer, gpointer task_data, GCancellable*) {
  static_cast<Job*>(task_data)->work();
  g_task_return_boolean(task, TRUE);
}

// The task holds a reference to the window it was made for, so `window` is still an object here
// even if it was closed. In that case `done` is skipped, and the job is freed along with its task.
void job_done(GObject* window, GAsyncResult* result, gpointer) {
  Job* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  Viewer* viewer = viewer_of(window);
  if (viewer && !viewer->closed) job->done(*viewer);
}

// Hands a job to GLib's thread pool and returns at once. Since the task holds the window until it
// ends, and the window owns the Viewer, a pointer to `viewer.files` stays valid inside `work`.
void run_in_worker(Viewer& viewer, std::function<void()> work, std::function<void(Viewer&)> done) {
  GTask* task = g_task_new(viewer.window, nullptr, job_done, nullptr);
  g_task_set_task_data(task, new Job{std::move(work), std::move(done)},
                       [](gpointer job) { delete static_cast<Job*>(job); });
  g_task_run_in_thread(task, run_job);
  // This gives up only the reference made here; the running task has its own.
  g_object_unref(task);
}

// Runs `call` on the interface thread, from a worker.
void on_interface_thread(std::function<void()> call) {
  // The call is moved to the heap because it outlives this function, and the last argument deletes
  // it after its one run. G_PRIORITY_DEFAULT is higher than the usual idle priority, so calls do
  // not wait behind redraws. There is no check for a closed window here: the call has to hold what
  // it uses.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(call)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// ---- What the window shows -------------------------------------------------

void show_page(Viewer& viewer);

void set_title(Viewer& viewer, const std::string& title) {
  gtk_window_set_title(viewer.window, (title + " — torvane-view").c_str());
}

// Dropping `shown` matters beyond the painting: update_controls() turns "save-page" off by it.
// Callers therefore call update_controls() afterwards.
void show_message(Viewer& viewer, const std::string& title, const std::string& text) {
  viewer.shown = nullptr;
  gtk_label_set_text(GTK_LABEL(viewer.message), text.c_str());
  gtk_stack_set_visible_child_name(GTK_STACK(viewer.stack), "message");
  set_title(viewer, title);
}

// Sets how much room the page asks for. At factor 2 a page of 640 × 400 asks for 1280 × 800, and
// the scroller adds bars where the window is smaller. It reads `shown` and `zoom`, so both must be
// set before the call.
void update_zoom_area(Viewer& viewer) {
  const PageImage* image = viewer.shown.get();
  if (image && !viewer.zoom.fit) {
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(viewer.area),
                                       image->width * viewer.zoom.factor);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(viewer.area),
                                        image->height * viewer.zoom.factor);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(viewer.scroller), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
  } else {
    // Fitted, the page takes the window's room and never scrolls.
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(viewer.area), 1);
    // With GTK_POLICY_NEVER the scroller asks for its child's whole size. Left at the size of a
    // zoomed page, the area would keep the window from being made smaller, so it goes down to 1
    // and grows by its expand flags.
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(viewer.area), 1);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(viewer.scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_NEVER);
  }
  // Needed even where the sizes stay the same, as when paging between two pages of equal size:
  // nothing else would ask for a repaint.
  gtk_widget_queue_draw(viewer.area);
}

// Sets the labels, buttons, drop-downs and actions anew from the state, without changing that
// state. It is called after each change that they depend on, and can be called at any time once
// the window has its widgets and actions.
void update_controls(Viewer& viewer) {
  viewer.updating_controls = true;
  const Entry* entry = current_entry(viewer);
  const PictureDocument* document = entry ? entry->document.get() : nullptr;
  const int pages = document ? document->pages() : 0;
  const int page = entry ? entry->page : 0;
  std::string page_text = _("No picture");
  if (entry && !document) page_text = _("Opening…");
  if (document && pages > 0) {
    page_text = format_text(_("Page %d of %d"), page, pages);
  } else if (document) {
    page_text = _("No pages to show");
  }
  gtk_label_set_text(GTK_LABEL(viewer.page_label), page_text.c_str());
  // With no document `pages` is 0, which turns both buttons off; on page 1 of 1 both are off as
  // well.
  gtk_widget_set_sensitive(viewer.previous_button, pages > 0 && page > 1);
  gtk_widget_set_sensitive(viewer.next_button, pages > 0 && page < pages);
  gtk_label_set_text(GTK_LABEL(viewer.facts), document ? document->facts().c_str() : "");
  // With a single picture there is nothing to choose among.
  gtk_widget_set_visible(viewer.pictures, viewer.entries.size() > 1);
  if (entry)
    gtk_drop_down_set_selected(GTK_DROP_DOWN(viewer.pictures), static_cast<guint>(viewer.current));

  // The shapes of a .DAT that several fit, the one shown selected.
  const size_t old_shapes = g_list_model_get_n_items(G_LIST_MODEL(viewer.shape_names));
  std::vector<std::string> shape_texts;
  // Stays so where no shape matches, which leaves the drop-down without a selection.
  guint selected = GTK_INVALID_LIST_POSITION;
  if (document) {
    const std::optional<torvane_dat_shape> shown = document->shape();
    for (const torvane_dat_shape& shape : document->shape_choices()) {
      if (shown && shown->pages == shape.pages && shown->rows == shape.rows &&
          shown->row_bytes == shape.row_bytes) {
        // Read before the push, the size is the position this shape is about to get.
        selected = static_cast<guint>(shape_texts.size());
      }
      shape_texts.push_back(format_text(
          P_("%d page of %d × %d", "%d pages of %d × %d", static_cast<unsigned long>(shape.pages)),
          shape.pages, shape.row_bytes * 8, shape.rows));
    }
  }
  // These point into `shape_texts`, so they are taken only once that vector is complete: a later
  // push could move the strings. The null ends the array for GTK.
  std::vector<const char*> texts;
  for (const std::string& text : shape_texts) texts.push_back(text.c_str());
  texts.push_back(nullptr);
  // Replaces the whole old list in one step. The selection follows, as its position counts in the
  // new list.
  gtk_string_list_splice(viewer.shape_names, 0, static_cast<guint>(old_shapes), texts.data());
  gtk_drop_down_set_selected(GTK_DROP_DOWN(viewer.shapes), selected);
  gtk_widget_set_visible(viewer.shapes, !shape_texts.empty());

  const bool can_convert = document && document->convertible() && !viewer.saving;
  GActionMap* actions = G_ACTION_MAP(viewer.window);
  auto enable = [&](const char* name, bool enabled) {
    // The lookup finds only what add_actions() has put on the window, so the names below must
    // match those in window_actions(), and add_actions() must have run first.
    g_simple_action_set_enabled(G_SIMPLE_ACTION(g_action_map_lookup_action(actions, name)),
                                enabled);
  };
  enable("save-dat", can_convert);
  enable("save-page", viewer.shown != nullptr && !viewer.saving);
  enable("save-pages", pages > 0 && !viewer.saving);
  // Position 0 is "Fit" and position n is factor n, so 3× stands at position 3. The zoom handler
  // in open_viewer_window() reads positions the same way.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(viewer.zoom_choice),
                             viewer.zoom.fit ? 0 : static_cast<guint>(viewer.zoom.factor));
  // Cleared last: the selections above send their notices while they are being set.
  viewer.updating_controls = false;
}

// Takes in a page, from a worker or from the cache. It is cached first and shown only if it is
// still the one wanted. If the user asks for page 3 and goes on to page 4 before it is back, page
// 3 just goes into the cache, ready for paging back.
void page_drawn(Viewer& viewer, uint64_t serial, int page, const DrawnPage& drawn) {
  std::erase(viewer.drawing, std::make_pair(serial, page));
  if (drawn.image) viewer.cache.put(serial, page, drawn.image);
  const Entry* entry = current_entry(viewer);
  if (!entry || !entry->document || entry->document->serial() != serial || entry->page != page) {
    return;
  }
  // TRANSLATORS: the window's title: the file's name, the page, the pages.
  const std::string title = format_text(_("%s — page %d of %d"), entry->document->name().c_str(),
                                        page, entry->document->pages());
  // A failure is not cached, so coming back to the page tries the draw again.
  if (!drawn.image) {
    show_message(viewer, format_text(_("%s — cannot be shown"), entry->document->name().c_str()),
                 drawn.problem);
  } else {
    viewer.shown = drawn.image;
    gtk_stack_set_visible_child_name(GTK_STACK(viewer.stack), "picture");
    // Comes after `shown` is set, since the area is sized from it.
    update_zoom_area(viewer);
    set_title(viewer, title);
  }
  update_controls(viewer);
}

// Shows the current entry's page: from the cache, or drawn by a worker.
void show_page(Viewer& viewer) {
  Entry* entry = current_entry(viewer);
  if (!entry) {
    viewer.shown = nullptr;
    gtk_stack_set_visible_child_name(GTK_STACK(viewer.stack), "empty");
    gtk_window_set_title(viewer.window, "torvane-view");
    update_controls(viewer);
    return;
  }
  std::shared_ptr<PictureDocument> document = entry->document;
  if (!document) {
    // The document is still being opened; document_opened() calls show_page() again when it
    // arrives.
    update_controls(viewer);
    return;
  }
  if (!document->showable()) {
    show_message(viewer, format_text(_("%s — cannot be shown"), document->name().c_str()),
                 document->problem());
    update_controls(viewer);
    return;
  }
  const uint64_t serial = document->serial();
  const int page = entry->page;
  if (std::shared_ptr<const PageImage> cached = viewer.cache.find(serial, page)) {
    // A cached page takes the same way as a drawn one, so that title, area and controls are set in
    // one place.
    page_drawn(viewer, serial, page, DrawnPage{cached, {}});
    return;
  }
  update_controls(viewer);
  const auto asked = std::make_pair(serial, page);
  // Already with a worker. Nothing is lost by returning: page_drawn() shows the page if it is
  // still wanted when it comes back.
  if (std::find(viewer.drawing.begin(), viewer.drawing.end(), asked) != viewer.drawing.end()) {
    return;
  }
  viewer.drawing.push_back(asked);
  // The worker fills this and the callback reads it. They share it without a lock because the
  // callback runs only after the work has ended. The captured `document` keeps the picture alive
  // even if its entry gets another one meanwhile.
  auto drawn = std::make_shared<DrawnPage>();
  run_in_worker(
      viewer, [document, page, drawn] { *drawn = document->draw_page(page); },
      [serial, page, drawn](Viewer& view) { page_drawn(view, serial, page, *drawn); });
}

void draw_area(GtkDrawingArea*, cairo_t* cairo, int width, int height, gpointer data) {
  Viewer& viewer = *static_cast<Viewer*>(data);
  const std::shared_ptr<const PageImage> image = viewer.shown;
  // Nothing to paint; sizes of zero would also make no usable surface.
  if (!image || image->width <= 0 || image->height <= 0) return;
  const double scale = shown_scale(viewer.zoom, image->width, image->height, width, height);
  // Whole screen pixels from the corner, so that at a whole zoom every page
  // pixel lands on whole screen pixels.
  const double left = std::max(0.0, std::floor((width - image->width * scale) / 2));
  // A page 640 wide at scale 1 in an area 1000 wide starts at (1000 - 640) / 2 = 180. A page
  // larger than the area would give a negative offset, which becomes 0, so that scrolling starts
  // at its top left corner.
  const double top = std::max(0.0, std::floor((height - image->height * scale) / 2));
  // Cairo reads the pixels in place and copies nothing here, so `image` holds them for the whole
  // call. The const_cast is only for cairo's signature, as the surface is used as a source. The
  // stride is four bytes a pixel: 640 pixels make rows of 2560 bytes.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image->pixels.data())),
      CAIRO_FORMAT_RGB24, image->width, image->height, image->width * 4);
  // Moved first and scaled second, so that `left` and `top` count in screen pixels; the other way
  // round they would be scaled too.
  cairo_translate(cairo, left, top);
  cairo_scale(cairo, scale, scale);
  cairo_set_source_surface(cairo, surface, 0, 0);
  // Large or small, each page pixel stays a sharp square.
  cairo_pattern_set_filter(cairo_get_source(cairo),
                           scale >= 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_rectangle(cairo, 0, 0, image->width, image->height);
  cairo_fill(cairo);
  cairo_surface_destroy(surface);
}

// ---- Opening ---------------------------------------------------------------

void document_opened(Viewer& viewer, const std::string& path,
                     std::shared_ptr<PictureDocument> document, uint64_t replaced) {
  // Finds the entry this document is for. With `replaced` set, that is the entry still showing the
  // document of that serial; if it has moved on to another one, nothing matches and the result is
  // dropped. With 0, it is the first entry of this path still without a document, so a path added
  // twice is filled one entry at a time.
  for (size_t i = 0; i < viewer.entries.size(); ++i) {
    Entry& entry = viewer.entries[i];
    const bool replacing = replaced != 0 && entry.document && entry.document->serial() == replaced;
    if (!(replacing || (replaced == 0 && !entry.document && entry.path == path))) continue;
    // Pages drawn in the old shape would only take up room in the cache.
    if (replacing) viewer.cache.forget(replaced);
    entry.document = document;
    // A first page of 10 becomes 4 in a picture of 4 pages. With 0 pages the upper bound is raised
    // to 1, as std::clamp needs bounds in order.
    entry.page = std::clamp(entry.page, 1, std::max(1, document->pages()));
    // The other pictures wait, opened but not drawn, until the user goes to them.
    if (i == viewer.current) show_page(viewer);
    return;
  }
}

// `replaced` is the serial of the document the new one takes the place of, or 0 for a first open.
// Until the worker is back the entry keeps what it has: null, or the document in its old shape.
void open_document(Viewer& viewer, const std::string& path,
                   std::optional<torvane_dat_shape> shape = {}, uint64_t replaced = 0) {
  auto opened = std::make_shared<std::shared_ptr<PictureDocument>>();
  PosixFileSystem* files = &viewer.files;
  run_in_worker(
      viewer,
      [files, path, shape, opened] { *opened = PictureDocument::open(*files, path, shape); },
      [path, opened, replaced](Viewer& view) { document_opened(view, path, *opened, replaced); });
}

// Adds the pictures at `paths` to the list and shows the first of them.
void add_pictures(Viewer& viewer, const std::vector<std::string>& paths, int first_page = 1) {
  if (paths.empty()) return;
  const size_t first = viewer.entries.size();
  // A drop-down may select its first item by itself when its list stops being empty. Without the
  // flag that would reach go_to_picture() while the entries are still being added.
  viewer.updating_controls = true;
  for (const std::string& path : paths) {
    viewer.entries.push_back(Entry{path, nullptr, 1});
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    gtk_string_list_append(viewer.picture_names, name.c_str());
  }
  viewer.updating_controls = false;
  // Not checked here, since the number of pages is unknown until the document is open.
  viewer.entries[first].page = first_page;
  viewer.current = first;
  // Started only when the entries are all in place, as document_opened() looks for them by path.
  for (const std::string& path : paths) open_document(viewer, path);
  show_page(viewer);
}

std::vector<std::string> paths_of(GListModel* files) {
  std::vector<std::string> paths;
  const guint count = g_list_model_get_n_items(files);
  for (guint i = 0; i < count; ++i) {
    GFile* file = G_FILE(g_list_model_get_item(files, i));
    // Null for a file without a local path, as some remote places have; such files are left out.
    if (char* path = g_file_get_path(file)) {
      paths.emplace_back(path);
      g_free(path);
    }
    // g_list_model_get_item() returns a reference of its own, which has to be given back.
    g_object_unref(file);
  }
  return paths;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GtkFileFilter* picture_filter() {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, _("KORU pictures and .DAT files"));
  gtk_file_filter_add_mime_type(filter, "image/x-koru");
  // Patterns are matched with regard to case, so both spellings are listed.
  for (const char* pattern : {"*.KRU", "*.kru", "*.DAT", "*.dat"}) {
    gtk_file_filter_add_pattern(filter, pattern);
  }
  return filter;
}

void open_chosen(GtkNativeDialog* dialog, int response, gpointer data) {
  Viewer& viewer = *static_cast<Viewer*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    add_pictures(viewer, paths_of(files));
    g_object_unref(files);
  }
  // A native dialog is not owned by its parent window. The reference from
  // gtk_file_chooser_native_new() is kept until the answer and given up here, whether files were
  // chosen or not.
  g_object_unref(dialog);
}

// Returns as soon as the dialog is shown; the answer comes later, in open_chosen().
void open_dialog(Viewer& viewer) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      _("Open Pictures"), viewer.window, GTK_FILE_CHOOSER_ACTION_OPEN, _("_Open"), _("_Cancel"));
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), picture_filter());
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, _("All files"));
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
  g_signal_connect(dialog, "response", G_CALLBACK(open_chosen), &viewer);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Asks where to save; `chosen` gets the path.
struct SaveQuestion {
  Viewer* viewer;
  std::function<void(Viewer&, const std::string&)> chosen;
};

void save_chosen(GtkNativeDialog* dialog, int response, gpointer data) {
  // Takes over the question that ask_where_to_save() allocated, so it is freed on a cancel too.
  std::unique_ptr<SaveQuestion> question(static_cast<SaveQuestion*>(data));
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    // Null where the place chosen has no local path; nothing is saved then.
    char* path = file ? g_file_get_path(file) : nullptr;
    if (path && !question->viewer->closed) question->chosen(*question->viewer, path);
    g_free(path);
    if (file) g_object_unref(file);
  }
  g_object_unref(dialog);
}

void ask_where_to_save(Viewer& viewer, const char* title, GtkFileChooserAction action,
                       const std::string& suggested,
                       std::function<void(Viewer&, const std::string&)> chosen) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, viewer.window, action, _("_Save"), _("_Cancel"));
  // Beside the picture, under torvane's name for it.
  char* folder = g_path_get_dirname(suggested.c_str());
  // For "/in/PIC.KRU" the dialog starts in "/in".
  GFile* folder_file = g_file_new_for_commandline_arg(folder);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder_file, nullptr);
  g_object_unref(folder_file);
  g_free(folder);
  // A name can be proposed only when a file is being saved. When a folder is chosen, only the
  // folder part of `suggested` is used.
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    char* name = g_path_get_basename(suggested.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
    g_free(name);
  }
  // From here on save_chosen() owns the SaveQuestion. The parentheses around it are needed because
  // g_signal_connect is a macro, which would otherwise split its arguments at the comma inside the
  // braces.
  g_signal_connect(dialog, "response", G_CALLBACK(save_chosen),
                   (new SaveQuestion{&viewer, std::move(chosen)}));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

G_GNUC_END_IGNORE_DEPRECATIONS

// ---- Saving ----------------------------------------------------------------

// A save on a worker: the progress bar and Cancel are shown until it ends.
struct SaveRun {
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<SavedFile> result = std::make_shared<SavedFile>();
};

// Makes the function that a save calls from its worker with the page it is about to write. It
// touches no widget there: the bar is changed through on_interface_thread(), and the reference
// taken here keeps the bar alive until the last such call has run.
SaveProgress progress_to_window(Viewer& viewer, std::shared_ptr<std::atomic<bool>> cancel) {
  GtkWidget* bar = viewer.progress;
  g_object_ref(bar);
  auto bar_holder = std::shared_ptr<GtkWidget>(bar, [](GtkWidget* held) { g_object_unref(held); });
  // Held by pointer so that copies of the returned function share one value. It starts at -1 so
  // that step 0 is told as well.
  auto last_told = std::make_shared<int>(-1);
  return [bar_holder, cancel, last_told](int page, int pages) {
    // A hundred steps at most, however many pages.
    const int step = pages > 0 ? static_cast<int>(int64_t{page - 1} * 100 / pages) : 0;
    // With 1000 pages, pages 1 to 10 give step 0 and page 11 gives 1, so ten pages cause one
    // update. With 4 pages the steps are 0, 25, 50 and 75: the bar shows the pages finished, and
    // is hidden when the save ends.
    if (step != *last_told) {
      *last_told = step;
      on_interface_thread([bar_holder, step] {
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_holder.get()), step / 100.0);
      });
    }
    // False asks the save to stop. Cancelling therefore takes effect at the save's next call, not
    // at once.
    return !cancel->load();
  };
}

// Runs `save` on a worker and shows its progress. `doing` is the notice meanwhile; afterwards it
// is `done_text` or the problem, which is also where a cancelled save says so.
void start_save(Viewer& viewer, const std::string& doing,
                std::function<SavedFile(const SaveProgress&)> save, const std::string& done_text) {
  // Set before update_controls(), which turns the three save actions off by it, so that one save
  // runs at a time.
  viewer.saving = true;
  // A new flag for each save: the old one may still be set from an earlier cancel and would stop
  // this save at its first step.
  viewer.cancel_save = std::make_shared<std::atomic<bool>>(false);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(viewer.progress), 0);
  gtk_widget_set_visible(viewer.progress, TRUE);
  gtk_widget_set_visible(viewer.cancel_button, TRUE);
  gtk_label_set_text(GTK_LABEL(viewer.notice), doing.c_str());
  update_controls(viewer);
  SaveProgress progress = progress_to_window(viewer, viewer.cancel_save);
  auto result = std::make_shared<SavedFile>();
  run_in_worker(
      viewer, [save, progress, result] { *result = save(progress); },
      [result, done_text](Viewer& view) {
        // Cleared before update_controls(), or the save actions would stay off.
        view.saving = false;
        gtk_widget_set_visible(view.progress, FALSE);
        gtk_widget_set_visible(view.cancel_button, FALSE);
        gtk_label_set_text(GTK_LABEL(view.notice),
                           result->ok ? done_text.c_str() : result->problem.c_str());
        update_controls(view);
      });
}

// "/out/PIC.DAT" gives "PIC.DAT", and a name without a slash is returned as it is.
std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void save_dat(Viewer& viewer) {
  const Entry* entry = current_entry(viewer);
  if (!entry || !entry->document || !entry->document->convertible() || viewer.saving) return;
  // A reference of its own, because the dialog stays open for as long as the user likes, and the
  // current picture may change meanwhile.
  std::shared_ptr<PictureDocument> document = entry->document;
  ask_where_to_save(viewer, _("Save as .DAT"), GTK_FILE_CHOOSER_ACTION_SAVE, document->dat_name(),
                    [document](Viewer& view, const std::string& target) {
                      PosixFileSystem* files = &view.files;
                      start_save(
                          view, format_text(_("Saving %s…"), base_name(target).c_str()),
                          [document, files, target](const SaveProgress& progress) {
                            return document->save_dat(*files, target, progress);
                          },
                          format_text(_("Saved %s"), base_name(target).c_str()));
                    });
}

// Page `image` as a PNG file's bytes, or empty.
std::vector<char> png_of(const PageImage& image) {
  // Three bytes a pixel, multiplied as size_t from the start so that a large page does not
  // overflow int.
  std::vector<guchar> rgb(size_t{3} * image.width * image.height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // Each pixel holds red, green and blue from the higher bits down: 0x00FF8000 becomes the bytes
    // 255, 128 and 0. The top eight bits are left out.
    rgb[i * 3] = static_cast<guchar>(image.pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<guchar>(image.pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<guchar>(image.pixels[i]);
  }
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height,
                               image.width * 3, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  // The pixbuf reads `rgb` in place, so that vector has to live until the pixbuf is released
  // below.
  const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  std::vector<char> bytes;
  // On failure `bytes` stays empty, which save_png() takes as its sign.
  if (saved) bytes.assign(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

SavedFile save_png(FileSystem& files, const std::string& name, const PageImage& image) {
  const std::vector<char> png = png_of(image);
  if (png.empty())
    return {false, false, format_text(_("%s: the PNG could not be made"), name.c_str())};
  return save_bytes(files, name, png.data(), png.size());
}

void save_page(Viewer& viewer) {
  const Entry* entry = current_entry(viewer);
  if (!entry || !entry->document || !viewer.shown || viewer.saving) return;
  // Held on its own, so the page can still be written after the window has gone on to another one.
  std::shared_ptr<const PageImage> image = viewer.shown;
  const std::string suggested =
      page_file_name(g_path_get_dirname(entry->path.c_str()), entry->document->name(), entry->page);
  ask_where_to_save(viewer, _("Save Page as PNG"), GTK_FILE_CHOOSER_ACTION_SAVE, suggested,
                    [image](Viewer& view, const std::string& target) {
                      PosixFileSystem* files = &view.files;
                      start_save(
                          view, format_text(_("Saving %s…"), base_name(target).c_str()),
                          [files, target, image](const SaveProgress&) {
                            return save_png(*files, target, *image);
                          },
                          format_text(_("Saved %s"), base_name(target).c_str()));
                    });
}

void save_every_page(Viewer& viewer) {
  const Entry* entry = current_entry(viewer);
  if (!entry || !entry->document || entry->document->pages() == 0 || viewer.saving) return;
  std::shared_ptr<PictureDocument> document = entry->document;
  ask_where_to_save(viewer, _("Save Every Page as PNG"), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                    entry->path, [document](Viewer& view, const std::string& folder) {
                      // Points into the Viewer, which the save's task keeps alive along with the
                      // window.
                      PosixFileSystem* files = &view.files;
                      const int pages = document->pages();
                      start_save(
                          view, format_text(_("Saving every page into %s…"), folder.c_str()),
                          [document, files, folder, pages](const SaveProgress& progress) {
                            for (int page = 1; page <= pages; ++page) {
                              // Asked before the page is drawn, so a cancel does not wait for
                              // another draw.
                              if (!progress(page, pages))
                                return SavedFile{false, true, _("The save was cancelled")};
                              // Drawn anew and not looked up in the viewer's cache, which belongs
                              // to the interface thread. One page is held at a time, however many
                              // there are.
                              const DrawnPage drawn = document->draw_page(page);
                              const std::string name =
                                  page_file_name(folder, document->name(), page);
                              // The first page that cannot be drawn ends the run, with its file
                              // name before the reason.
                              if (!drawn.image)
                                return SavedFile{false, false, name + ": " + drawn.problem};
                              SavedFile saved = save_png(*files, name, *drawn.image);
                              if (!saved.ok) return saved;
                            }
                            return SavedFile{true, false, {}};
                          },
                          format_text(P_("Saved %d page into %s", "Saved %d pages into %s",
                                         static_cast<unsigned long>(pages)),
                                      pages, folder.c_str()));
                    });
}

// ---- Actions ---------------------------------------------------------------

void go_to_page(Viewer& viewer, int page) {
  Entry* entry = current_entry(viewer);
  if (!entry || !entry->document || entry->document->pages() == 0) return;
  // Callers may pass a page out of range: "next-page" on page 5 of 5 asks for 6 and gets 5, and
  // "last-page" simply asks for the largest int.
  const int wanted = std::clamp(page, 1, entry->document->pages());
  // Nothing to do for the page already in sight. If a message stands in its place, `shown` is null
  // and the page is tried again.
  if (wanted == entry->page && viewer.shown) return;
  entry->page = wanted;
  show_page(viewer);
}

void go_to_picture(Viewer& viewer, size_t index) {
  // The bound also stops "next-picture" at the last picture, and the position GTK gives for no
  // selection, which is the largest guint.
  if (index >= viewer.entries.size() || index == viewer.current) return;
  viewer.current = index;
  show_page(viewer);
}

// Needs no new draw: the page is held in full size, and draw_area() scales it as it paints.
void set_zoom(Viewer& viewer, Zoom zoom) {
  viewer.zoom = zoom;
  update_zoom_area(viewer);
  update_controls(viewer);
}

// The scale as seen, not as set. Zooming in or out from "Fit" thus starts from the size the fitted
// page has on screen. With no page shown, 1 stands in.
double current_scale(Viewer& viewer) {
  if (!viewer.shown) return 1;
  return shown_scale(viewer.zoom, viewer.shown->width, viewer.shown->height,
                     gtk_widget_get_width(viewer.area), gtk_widget_get_height(viewer.area));
}

using ActionCall = void (*)(Viewer&, GVariant*);

// One action of the window. `name` is without the "win." that menus and keys put before it,
// `parameter_type` is a GVariant type string or null for an action without a value, and `keys` may
// be empty.
struct ActionEntry {
  const char* name;
  ActionCall call;
  const char* parameter_type;
  std::vector<const char*> keys;
};

// The one table that add_actions() registers from and its handler looks in, built on the first
// call and kept. The lambdas are given the Viewer and capture nothing, so the table serves any
// window.
const std::vector<ActionEntry>& window_actions() {
  static const std::vector<ActionEntry> actions = {
      {"open", [](Viewer& v, GVariant*) { open_dialog(v); }, nullptr, {"<Control>o"}},
      {"save-dat", [](Viewer& v, GVariant*) { save_dat(v); }, nullptr, {"<Control>s"}},
      {"save-page", [](Viewer& v, GVariant*) { save_page(v); }, nullptr, {"<Control><Shift>s"}},
      {"save-pages", [](Viewer& v, GVariant*) { save_every_page(v); }, nullptr, {}},
      {"next-page",
       [](Viewer& v, GVariant*) {
         // May go past the last page; go_to_page() brings it back into range.
         if (Entry* e = current_entry(v)) go_to_page(v, e->page + 1);
       },
       nullptr,
       {"Right", "Page_Down", "KP_Right", "KP_Page_Down"}},
      {"previous-page",
       [](Viewer& v, GVariant*) {
         if (Entry* e = current_entry(v)) go_to_page(v, e->page - 1);
       },
       nullptr,
       {"Left", "Page_Up", "KP_Left", "KP_Page_Up"}},
      {"first-page", [](Viewer& v, GVariant*) { go_to_page(v, 1); }, nullptr, {"Home", "KP_Home"}},
      {"last-page",
       [](Viewer& v, GVariant*) { go_to_page(v, INT32_MAX); },
       nullptr,
       {"End", "KP_End"}},
      {"next-picture",
       [](Viewer& v, GVariant*) { go_to_picture(v, v.current + 1); },
       nullptr,
       {"<Control>Page_Down"}},
      {"previous-picture",
       [](Viewer& v, GVariant*) {
         // `current` is unsigned, so taking 1 from 0 would wrap round to a huge index.
         if (v.current > 0) go_to_picture(v, v.current - 1);
       },
       nullptr,
       {"<Control>Page_Up"}},
      {"zoom-in",
       [](Viewer& v, GVariant*) { set_zoom(v, zoom_in(current_scale(v))); },
       nullptr,
       {"plus", "equal", "KP_Add", "<Control>plus", "<Control>equal"}},
      {"zoom-out",
       [](Viewer& v, GVariant*) { set_zoom(v, zoom_out(current_scale(v))); },
       nullptr,
       {"minus", "KP_Subtract", "<Control>minus"}},
      {"zoom-fit", [](Viewer& v, GVariant*) { set_zoom(v, Zoom{}); }, nullptr, {"f"}},
      {"zoom-exact",
       [](Viewer& v, GVariant* factor) {
         // The value is an int32, as the type "i" below declares; the two have to change together.
         set_zoom(v, Zoom{.fit = false, .factor = static_cast<int>(g_variant_get_int32(factor))});
       },
       "i",
       {}},
      {"close", [](Viewer& v, GVariant*) { gtk_window_close(v.window); }, nullptr, {"<Control>w"}},
  };
  return actions;
}

void add_actions(Viewer& viewer, GtkApplication* application) {
  for (const ActionEntry& entry : window_actions()) {
    GSimpleAction* action = g_simple_action_new(
        entry.name, entry.parameter_type ? G_VARIANT_TYPE(entry.parameter_type) : nullptr);
    // One handler serves the whole table. GTK passes it the action and the Viewer but no table
    // entry, so it finds the entry again by the action's name.
    g_signal_connect(action, "activate",
                     G_CALLBACK(+[](GSimpleAction* activated, GVariant* value, gpointer data) {
                       const char* name = g_action_get_name(G_ACTION(activated));
                       for (const ActionEntry& candidate : window_actions()) {
                         if (std::string(candidate.name) == name) {
                           candidate.call(*static_cast<Viewer*>(data), value);
                         }
                       }
                     }),
                     &viewer);
    g_action_map_add_action(G_ACTION_MAP(viewer.window), G_ACTION(action));
    // The window's action map holds its own reference.
    g_object_unref(action);
    if (!entry.keys.empty()) {
      // A copy, because GTK wants a null at the end of the list and the table has none.
      std::vector<const char*> keys = entry.keys;
      keys.push_back(nullptr);
      gtk_application_set_accels_for_action(application, (std::string("win.") + entry.name).c_str(),
                                            keys.data());
    }
  }
  // The digits 1 to 8 zoom to that factor exactly.
  for (int factor = 1; factor <= kMaxZoom; ++factor) {
    const std::string key = std::to_string(factor);
    const std::string kp_key = "KP_" + key;
    const char* keys[] = {key.c_str(), kp_key.c_str(), nullptr};
    // GLib reads the part in parentheses as the action's value, so "win.zoom-exact(3)" activates
    // it with the int32 3.
    const std::string detailed = "win.zoom-exact(" + key + ")";
    gtk_application_set_accels_for_action(application, detailed.c_str(), keys);
  }
}

// ---- Building the window ---------------------------------------------------

void label_control(GtkWidget* widget, const char* label) {
  // The tooltip serves those who point at the control, the accessible label those who use a screen
  // reader; an icon button has no text of its own for either.
  gtk_widget_set_tooltip_text(widget, label);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
}

// Needs no click handler. Tied to an action by name, the button runs it, and goes grey when
// update_controls() turns the action off.
GtkWidget* icon_button(const char* icon, const char* label, const char* action) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  label_control(button, label);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
  return button;
}

GtkWidget* build_menu_button() {
  GMenu* menu = g_menu_new();
  g_menu_append(menu, _("_Open…"), "win.open");
  GMenu* saves = g_menu_new();
  g_menu_append(saves, _("Save as ._DAT…"), "win.save-dat");
  g_menu_append(saves, _("Save Page as _PNG…"), "win.save-page");
  g_menu_append(saves, _("Save _Every Page as PNG…"), "win.save-pages");
  // Without a heading, a section is set apart from the others by a line.
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(saves));
  GMenu* zoom = g_menu_new();
  g_menu_append(zoom, _("Zoom _In"), "win.zoom-in");
  g_menu_append(zoom, _("Zoom _Out"), "win.zoom-out");
  g_menu_append(zoom, _("_Fit to Window"), "win.zoom-fit");
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(zoom));
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(menu));
  label_control(button, _("Main menu"));
  // The models in the menu hold their own references, so the local ones are given up.
  g_object_unref(saves);
  g_object_unref(zoom);
  g_object_unref(menu);
  return button;
}

// The drop-down takes over `strings`. The caller may go on using the pointer to change the list,
// but only while the drop-down lives.
GtkWidget* drop_down(GtkStringList* strings, const char* label) {
  GtkWidget* choice = gtk_drop_down_new(G_LIST_MODEL(strings), nullptr);
  label_control(choice, label);
  return choice;
}

gboolean files_dropped(GtkDropTarget*, const GValue* value, double, double, gpointer data) {
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  // The list still belongs to `value`, so nothing in it is released here.
  GSList* files = static_cast<GSList*>(g_value_get_boxed(value));
  std::vector<std::string> paths;
  for (GSList* item = files; item; item = item->next) {
    if (char* path = g_file_get_path(G_FILE(item->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  add_pictures(*static_cast<Viewer*>(data), paths);
  // Tells the drag's source whether the drop was taken; files without local paths alone do not
  // count.
  return !paths.empty();
}

}  // namespace

// Builds the window and starts opening the files named in `options`, but does not show it: that is
// left to the caller. The order matters in two places: the Viewer is attached first, since
// callbacks find it through the window, and the files come last, since adding them touches nearly
// the whole window.
GtkWidget* open_viewer_window(GtkApplication* application, const ViewOptions& options) {
  GtkWidget* window = gtk_application_window_new(application);
  auto* viewer = new Viewer();
  viewer->window = GTK_WINDOW(window);
  viewer->zoom = options.zoom;
  // From here the window owns the Viewer and deletes it when the window itself is freed.
  g_object_set_data_full(G_OBJECT(window), "torvane-viewer", viewer,
                         [](gpointer data) { delete static_cast<Viewer*>(data); });
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow* closing, gpointer) {
                     Viewer* closed = viewer_of(closing);
                     if (closed) closed->closed = true;
                     // FALSE lets GTK go on and close the window.
                     return FALSE;
                   }),
                   nullptr);
  gtk_window_set_default_size(viewer->window, 960, 720);
  gtk_window_set_title(viewer->window, "torvane-view");
  gtk_window_set_icon_name(viewer->window, "org.example.torvane.View");
  // Must come before the first update_controls(), which looks these actions up.
  add_actions(*viewer, application);

  // The header bar: open and the pictures at the start, the pages in the
  // middle, the shape, the zoom and the menu at the end.
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header),
                            icon_button("document-open-symbolic", _("Open…"), "win.open"));
  viewer->picture_names = gtk_string_list_new(nullptr);
  viewer->pictures = drop_down(viewer->picture_names, _("Picture shown"));
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header), viewer->pictures);
  g_signal_connect(viewer->pictures, "notify::selected",
                   G_CALLBACK(+[](GtkDropDown* choice, GParamSpec*, gpointer data) {
                     Viewer& view = *static_cast<Viewer*>(data);
                     // The list and the selection are also changed from code; only a choice by the
                     // user may change the picture.
                     if (!view.updating_controls) {
                       go_to_picture(view, gtk_drop_down_get_selected(choice));
                     }
                   }),
                   viewer);

  GtkWidget* pages = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  viewer->previous_button =
      icon_button("go-previous-symbolic", _("Previous page"), "win.previous-page");
  viewer->page_label = gtk_label_new(_("No picture"));
  // A fixed least width, so that the buttons beside the label do not shift as the page numbers
  // change.
  gtk_label_set_width_chars(GTK_LABEL(viewer->page_label), 16);
  viewer->next_button = icon_button("go-next-symbolic", _("Next page"), "win.next-page");
  gtk_box_append(GTK_BOX(pages), viewer->previous_button);
  gtk_box_append(GTK_BOX(pages), viewer->page_label);
  gtk_box_append(GTK_BOX(pages), viewer->next_button);
  gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), pages);

  // What is packed at the end first stands outermost: the menu, then the zoom, then the shapes
  // further in.
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), build_menu_button());
  // The order is a rule, as each position is read as a factor: "Fit" at 0, then 1× to 8× at 1 to
  // 8.
  const char* zoom_texts[] = {_("Fit"), "1×", "2×", "3×", "4×", "5×", "6×", "7×", "8×", nullptr};
  viewer->zoom_choice = drop_down(gtk_string_list_new(zoom_texts), _("Zoom"));
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), viewer->zoom_choice);
  g_signal_connect(viewer->zoom_choice, "notify::selected",
                   G_CALLBACK(+[](GtkDropDown* choice, GParamSpec*, gpointer data) {
                     Viewer& view = *static_cast<Viewer*>(data);
                     if (view.updating_controls) return;
                     const guint selected = gtk_drop_down_get_selected(choice);
                     set_zoom(view, selected == 0
                                        ? Zoom{}
                                        : Zoom{.fit = false, .factor = static_cast<int>(selected)});
                   }),
                   viewer);
  viewer->shape_names = gtk_string_list_new(nullptr);
  viewer->shapes = drop_down(viewer->shape_names, _("Shape of the .DAT's pages"));
  // Hidden until update_controls() meets a document that has shapes to offer.
  gtk_widget_set_visible(viewer->shapes, FALSE);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(header), viewer->shapes);
  g_signal_connect(viewer->shapes, "notify::selected",
                   G_CALLBACK(+[](GtkDropDown* choice, GParamSpec*, gpointer data) {
                     Viewer& view = *static_cast<Viewer*>(data);
                     const Entry* entry = current_entry(view);
                     const guint selected = gtk_drop_down_get_selected(choice);
                     if (view.updating_controls || !entry || !entry->document) return;
                     const auto& choices = entry->document->shape_choices();
                     // Having no selection gives the largest guint, which this turns away too.
                     if (selected >= choices.size()) return;
                     // The same file is opened again in the chosen shape. The serial tells
                     // document_opened() which entry the result belongs to, even if the user has
                     // gone to another picture by then.
                     open_document(view, entry->path, choices[selected], entry->document->serial());
                   }),
                   viewer);
  gtk_window_set_titlebar(viewer->window, header);

  // The page, or why there is none.
  viewer->area = gtk_drawing_area_new();
  gtk_widget_set_hexpand(viewer->area, TRUE);
  gtk_widget_set_vexpand(viewer->area, TRUE);
  // The Viewer is passed without a destroy function, as the window owns it already.
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(viewer->area), draw_area, viewer, nullptr);
  gtk_accessible_update_property(GTK_ACCESSIBLE(viewer->area), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 _("The page"), -1);
  viewer->scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(viewer->scroller), viewer->area);
  viewer->message = gtk_label_new("");
  gtk_label_set_wrap(GTK_LABEL(viewer->message), TRUE);
  // Lets the user select the reason and copy it.
  gtk_label_set_selectable(GTK_LABEL(viewer->message), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(viewer->message), 60);
  gtk_widget_add_css_class(viewer->message, "title-3");
  GtkWidget* empty =
      gtk_label_new(_("Open a KORU picture or a .DAT file, or drop one here (Ctrl+O)"));
  gtk_widget_add_css_class(empty, "dim-label");
  viewer->stack = gtk_stack_new();
  // show_page(), show_message() and page_drawn() switch the view by these three names, so a change
  // here has to be made there as well.
  gtk_stack_add_named(GTK_STACK(viewer->stack), viewer->scroller, "picture");
  gtk_stack_add_named(GTK_STACK(viewer->stack), viewer->message, "message");
  gtk_stack_add_named(GTK_STACK(viewer->stack), empty, "empty");
  gtk_stack_set_visible_child_name(GTK_STACK(viewer->stack), "empty");

  // Below: the picture's facts, and a save's progress.
  GtkWidget* bottom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_margin_start(bottom, 12);
  gtk_widget_set_margin_end(bottom, 12);
  gtk_widget_set_margin_top(bottom, 6);
  gtk_widget_set_margin_bottom(bottom, 6);
  viewer->facts = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(viewer->facts), 0);
  gtk_label_set_ellipsize(GTK_LABEL(viewer->facts), PANGO_ELLIPSIZE_END);
  // Takes the spare width, which keeps the notice, the bar and Cancel at the right.
  gtk_widget_set_hexpand(viewer->facts, TRUE);
  viewer->notice = gtk_label_new("");
  // Shortened at its start, so that the end of a long notice stays readable, where a path has its
  // file name.
  gtk_label_set_ellipsize(GTK_LABEL(viewer->notice), PANGO_ELLIPSIZE_START);
  viewer->progress = gtk_progress_bar_new();
  gtk_widget_set_valign(viewer->progress, GTK_ALIGN_CENTER);
  label_control(viewer->progress, _("Saving"));
  gtk_widget_set_visible(viewer->progress, FALSE);
  viewer->cancel_button = gtk_button_new_with_mnemonic(_("_Cancel"));
  label_control(viewer->cancel_button, _("Cancel the save"));
  gtk_widget_set_visible(viewer->cancel_button, FALSE);
  g_signal_connect(viewer->cancel_button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     Viewer& view = *static_cast<Viewer*>(data);
                     // Only raises the flag. The save notices it at its next progress call, and
                     // the callback in start_save() then hides the bar and this button.
                     if (view.cancel_save) view.cancel_save->store(true);
                   }),
                   viewer);
  gtk_box_append(GTK_BOX(bottom), viewer->facts);
  gtk_box_append(GTK_BOX(bottom), viewer->notice);
  gtk_box_append(GTK_BOX(bottom), viewer->progress);
  gtk_box_append(GTK_BOX(bottom), viewer->cancel_button);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(content), viewer->stack);
  gtk_box_append(GTK_BOX(content), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  gtk_box_append(GTK_BOX(content), bottom);
  gtk_window_set_child(viewer->window, content);

  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  g_signal_connect(drop, "drop", G_CALLBACK(files_dropped), viewer);
  // The window takes over the drop target, so it is not released here.
  gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(drop));

  // With no files this returns at once and touches nothing.
  add_pictures(*viewer, options.files, options.first_page);
  // Hence this call: it turns off the page buttons and the save actions in a window opened empty.
  update_controls(*viewer);
  return window;
}

}  // namespace torvane::viewer
