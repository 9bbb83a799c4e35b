// The window: its widgets come from viewer_window.ui; this file wires
// them to the controller (viewer_controller.h), runs the opens and draws
// that the controller asks for on workers, and paints the part of the page
// on the screen. The actions and saves are in window_actions.cc.

#include "viewer_window.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/posix_file_system.h"
#include "texts.h"
#include "viewer_controller.h"
#include "window_dialogs.h"
#include "window_state.h"

namespace torvane::viewer {

FileSystem& files() {
  static PosixFileSystem real;
  return real;
}

Viewer* viewer_of(gpointer window) {
  return static_cast<Viewer*>(g_object_get_data(G_OBJECT(window), "torvane-viewer"));
}

namespace {

struct Job {
  std::function<void()> work;
  std::function<void(Viewer&)> done;
};

}  // namespace

void run_in_worker(Viewer& viewer, std::function<void()> work, std::function<void(Viewer&)> done) {
  GTask* task = g_task_new(
      viewer.window, nullptr,
      [](GObject* window, GAsyncResult* result, gpointer) {
        Job* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
        Viewer* open = viewer_of(window);
        if (open && !open->closed) job->done(*open);
      },
      nullptr);
  g_task_set_task_data(task, new Job{std::move(work), std::move(done)},
                       [](gpointer job) { delete static_cast<Job*>(job); });
  g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer job, GCancellable*) {
    static_cast<Job*>(job)->work();
    g_task_return_boolean(running, TRUE);
  });
  g_object_unref(task);
}

// ---- What the window shows -------------------------------------------------

namespace {

void open_pictures(Viewer& viewer, const std::vector<OpenRequest>& requests) {
  for (const OpenRequest& request : requests) {
    auto opened = std::make_shared<std::shared_ptr<PictureDocument>>();
    run_in_worker(
        viewer,
        [request, opened] {
          *opened = PictureDocument::open(files(), request.path, request.shape);
        },
        [request, opened](Viewer& view) {
          view.controller.opened(request, *opened);
          refresh(view);
        });
  }
}

void start_draw(Viewer& viewer) {
  const std::optional<DrawRequest> request = viewer.controller.next_draw();
  if (!request) return;
  auto drawn = std::make_shared<DrawnPage>();
  run_in_worker(
      viewer,
      [request, drawn] {
        *drawn = request->document->draw_page(request->page, request->longest_side);
      },
      [request, drawn](Viewer& view) {
        view.controller.drawn(*request, std::move(*drawn));
        refresh(view);
      });
}

void set_zoom_area(Viewer& viewer, const ViewState& view) {
  GtkDrawingArea* area = GTK_DRAWING_AREA(viewer.widget("area"));
  GtkScrolledWindow* scroller = GTK_SCROLLED_WINDOW(viewer.widget("scroller"));
  if (view.page && !view.zoom.fit) {
    gtk_drawing_area_set_content_width(area, view.page->width() * view.zoom.factor);
    gtk_drawing_area_set_content_height(area, view.page->height() * view.zoom.factor);
    gtk_scrolled_window_set_policy(scroller, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  } else {
    // Fitted, the page takes the window's room and never scrolls.
    gtk_drawing_area_set_content_width(area, 1);
    gtk_drawing_area_set_content_height(area, 1);
    gtk_scrolled_window_set_policy(scroller, GTK_POLICY_NEVER, GTK_POLICY_NEVER);
  }
  gtk_widget_queue_draw(GTK_WIDGET(area));
}

void set_strings(GtkStringList* strings, const std::vector<std::string>& texts) {
  std::vector<const char*> words;
  for (const std::string& text : texts) words.push_back(text.c_str());
  words.push_back(nullptr);
  gtk_string_list_splice(strings, 0, g_list_model_get_n_items(G_LIST_MODEL(strings)), words.data());
}

void enable(Viewer& viewer, const char* action, bool enabled) {
  g_simple_action_set_enabled(
      G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(viewer.window), action)), enabled);
}

}  // namespace

void refresh(Viewer& viewer) {
  const ViewState view = viewer.controller.view();
  viewer.updating_controls = true;
  gtk_window_set_title(viewer.window, view.title.c_str());
  const char* child = "empty";
  if (view.showing == Showing::kMessage) child = "message";
  if (view.showing == Showing::kPage) child = "picture";
  // While a page is drawn, the one before stays in sight.
  if (view.showing != Showing::kOpening || view.pictures.empty()) {
    gtk_stack_set_visible_child_name(GTK_STACK(viewer.widget("stack")), child);
  }
  gtk_label_set_text(GTK_LABEL(viewer.widget("message")), view.message.c_str());
  gtk_label_set_text(GTK_LABEL(viewer.widget("page_label")), view.page_label.c_str());
  gtk_label_set_text(GTK_LABEL(viewer.widget("facts")), view.facts.c_str());
  gtk_widget_set_sensitive(viewer.widget("previous_button"), view.can_go_back);
  gtk_widget_set_sensitive(viewer.widget("next_button"), view.can_go_on);
  GtkStringList* names = GTK_STRING_LIST(gtk_builder_get_object(viewer.widgets, "picture_names"));
  if (g_list_model_get_n_items(G_LIST_MODEL(names)) != view.pictures.size()) {
    set_strings(names, view.pictures);
  }
  gtk_widget_set_visible(viewer.widget("pictures"), view.pictures.size() > 1);
  if (!view.pictures.empty()) {
    gtk_drop_down_set_selected(GTK_DROP_DOWN(viewer.widget("pictures")),
                               static_cast<guint>(view.current));
  }
  set_strings(GTK_STRING_LIST(gtk_builder_get_object(viewer.widgets, "shape_names")), view.shapes);
  gtk_drop_down_set_selected(
      GTK_DROP_DOWN(viewer.widget("shapes")),
      view.shape_shown ? static_cast<guint>(*view.shape_shown) : GTK_INVALID_LIST_POSITION);
  gtk_widget_set_visible(viewer.widget("shapes"), !view.shapes.empty());
  gtk_drop_down_set_selected(GTK_DROP_DOWN(viewer.widget("zoom_choice")),
                             view.zoom.fit ? 0 : static_cast<guint>(view.zoom.factor));
  enable(viewer, "save-dat", view.can_save_dat);
  enable(viewer, "save-page", view.can_save_page);
  enable(viewer, "save-pages", view.can_save_pages);
  if (view.showing != Showing::kOpening) set_zoom_area(viewer, view);
  viewer.updating_controls = false;
  start_draw(viewer);
}

void add_files(Viewer& viewer, const std::vector<std::string>& paths) {
  open_pictures(viewer, viewer.controller.add_pictures(paths));
  refresh(viewer);
}

namespace {

// Paints the part of the page on the screen, and nothing else: a redraw
// costs the screen's pixels, however large the page, and no surface is
// ever larger than the screen.
void draw_area(GtkDrawingArea*, cairo_t* cairo, int width, int height, gpointer data) {
  Viewer& viewer = *static_cast<Viewer*>(data);
  // A new size may want the page fitted to it anew, drawn on a worker.
  if (viewer.controller.set_area(width, height)) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer window) {
          if (Viewer* open = viewer_of(window); open && !open->closed) refresh(*open);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(viewer.window), g_object_unref);
  }
  const std::shared_ptr<const PageImage> image = viewer.controller.page_shown();
  if (!image || image->width() <= 0 || image->height() <= 0) return;
  const double scale =
      shown_scale(viewer.controller.zoom(), image->width(), image->height(), width, height);
  // Whole screen pixels from the corner, so that at a whole zoom every page
  // pixel lands on whole screen pixels.
  const double left = std::max(0.0, std::floor((width - image->width() * scale) / 2));
  const double top = std::max(0.0, std::floor((height - image->height() * scale) / 2));
  GtkScrolledWindow* scroller = GTK_SCROLLED_WINDOW(viewer.widget("scroller"));
  GtkAdjustment* across = gtk_scrolled_window_get_hadjustment(scroller);
  GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(scroller);
  const AreaRect visible{
      static_cast<int>(gtk_adjustment_get_value(across)),
      static_cast<int>(gtk_adjustment_get_value(down)),
      std::min(width, static_cast<int>(gtk_adjustment_get_page_size(across)) + 1),
      std::min(height, static_cast<int>(gtk_adjustment_get_page_size(down)) + 1)};
  const AreaRect part = page_part_shown(*image, scale, left, top, visible);
  if (part.empty()) return;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, part.width);
  viewer.painted.resize(static_cast<size_t>(stride / 4) * static_cast<size_t>(part.height));
  paint_page(*image, scale, left, top, part, viewer.painted.data(),
             static_cast<size_t>(stride / 4));
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(viewer.painted.data()),
                                          CAIRO_FORMAT_RGB24, part.width, part.height, stride);
  cairo_set_source_surface(cairo, surface, part.x, part.y);
  // On a screen of two device pixels a pixel, each stays a sharp square.
  cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cairo, part.x, part.y, part.width, part.height);
  cairo_fill(cairo);
  cairo_surface_destroy(surface);
}

// ---- The widgets' signals ----------------------------------------------------

void connect(Viewer& viewer, const char* id, const char* signal, GCallback call) {
  g_signal_connect(gtk_builder_get_object(viewer.widgets, id), signal, call, &viewer);
}

void connect_widgets(Viewer& viewer) {
  connect(viewer, "pictures", "notify::selected",
          G_CALLBACK(+[](GtkDropDown* choice, GParamSpec*, Viewer* view) {
            if (view->updating_controls) return;
            view->controller.go_to_picture(gtk_drop_down_get_selected(choice));
            refresh(*view);
          }));
  connect(viewer, "zoom_choice", "notify::selected",
          G_CALLBACK(+[](GtkDropDown* choice, GParamSpec*, Viewer* view) {
            if (view->updating_controls) return;
            const guint selected = gtk_drop_down_get_selected(choice);
            view->controller.set_zoom(
                selected == 0 ? Zoom{} : Zoom{.fit = false, .factor = static_cast<int>(selected)});
            refresh(*view);
          }));
  connect(viewer, "shapes", "notify::selected",
          G_CALLBACK(+[](GtkDropDown* choice, GParamSpec*, Viewer* view) {
            if (view->updating_controls) return;
            if (auto request = view->controller.choose_shape(gtk_drop_down_get_selected(choice)))
              open_pictures(*view, {*request});
          }));
  connect(viewer, "cancel_button", "clicked", G_CALLBACK(+[](GtkButton*, Viewer* view) {
            if (view->cancel_save) view->cancel_save->store(true);
          }));
  // Scrolled, the part of the page on the screen is painted anew.
  GtkScrolledWindow* scroller = GTK_SCROLLED_WINDOW(viewer.widget("scroller"));
  for (GtkAdjustment* adjustment : {gtk_scrolled_window_get_hadjustment(scroller),
                                    gtk_scrolled_window_get_vadjustment(scroller)}) {
    g_signal_connect_swapped(adjustment, "value-changed", G_CALLBACK(gtk_widget_queue_draw),
                             viewer.widget("area"));
  }
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(viewer.widget("area")), draw_area, &viewer,
                                 nullptr);
  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  g_signal_connect(drop, "drop",
                   G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double, double,
                                  Viewer* view) -> gboolean {
                     if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
                     const std::vector<std::string> paths =
                         paths_of_files(static_cast<GSList*>(g_value_get_boxed(value)));
                     add_files(*view, paths);
                     return !paths.empty();
                   }),
                   &viewer);
  gtk_widget_add_controller(GTK_WIDGET(viewer.window), GTK_EVENT_CONTROLLER(drop));
}

}  // namespace

GtkWidget* open_viewer_window(GtkApplication* application, const ViewOptions& options) {
  GtkWidget* window = gtk_application_window_new(application);
  auto* viewer = new Viewer(GTK_WINDOW(window), options.zoom);
  g_object_set_data_full(G_OBJECT(window), "torvane-viewer", viewer,
                         [](gpointer data) { delete static_cast<Viewer*>(data); });
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow* closing, gpointer) {
                     Viewer* closed = viewer_of(closing);
                     if (!closed) return FALSE;
                     closed->closed = true;
                     // A save under way stops, and takes back what it made.
                     if (closed->cancel_save) closed->cancel_save->store(true);
                     return FALSE;
                   }),
                   nullptr);
  gtk_builder_set_translation_domain(viewer->widgets, kViewerTextDomain);
  gtk_builder_add_from_resource(viewer->widgets, "/org/example/torvane/View/viewer_window.ui",
                                nullptr);
  gtk_window_set_default_size(viewer->window, 960, 720);
  gtk_window_set_icon_name(viewer->window, "org.example.torvane.View");
  gtk_window_set_titlebar(viewer->window, viewer->widget("header"));
  gtk_window_set_child(viewer->window, viewer->widget("content"));
  add_actions(*viewer, application);
  connect_widgets(*viewer);
  open_pictures(*viewer, viewer->controller.add_pictures(options.files, options.first_page));
  refresh(*viewer);
  return window;
}

}  // namespace torvane::viewer
