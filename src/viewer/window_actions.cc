// The window's actions, their keys, and the saves they start: each save
// asks where, runs on a worker with its progress and Cancel shown, and
// tells how it ended.

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "names/paths.h"
#include "png/png_writer.h"
#include "saving.h"
#include "texts.h"
#include "window_dialogs.h"
#include "window_state.h"

namespace torvane::viewer {

namespace {

// ---- Saving ----------------------------------------------------------------

// A save on a worker: the progress bar and Cancel are shown until it ends.
void start_save(Viewer& viewer, const std::string& doing,
                std::function<SavedFile(const SaveProgress&)> save, const std::string& done_text) {
  // Set before refresh(), so that the window is redrawn as saving. The save actions check this
  // flag first and do nothing while it is set, which keeps one window's bar, notice and cancel
  // flag to one save.
  viewer.controller.set_saving(true);
  // Each save gets a flag of its own, so a cancelled save cannot stop the next one. The local copy
  // is captured by the progress callback, which keeps the flag alive on the worker even after the
  // viewer has gone.
  auto cancel = viewer.cancel_save = std::make_shared<std::atomic<bool>>(false);
  GtkWidget* bar = viewer.widget("progress");
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), 0);
  gtk_widget_set_visible(bar, TRUE);
  gtk_widget_set_visible(viewer.widget("cancel_button"), TRUE);
  gtk_label_set_text(GTK_LABEL(viewer.widget("notice")), doing.c_str());
  refresh(viewer);
  // The bar moves in a hundred steps at most, however many pages, from
  // a tick that ends with the save, whether or not the window is still
  // there to be told.
  struct Progress {
    GtkWidget* bar;
    std::atomic<int> percent{0};
    std::atomic<bool> ended{false};
  };
  // The reference taken on the bar keeps the widget's memory valid for the tick when the window is
  // destroyed during a save. The deleter gives it back once the tick, the progress callback and
  // the worker's closure have all dropped their share.
  auto shared =
      std::shared_ptr<Progress>(new Progress{GTK_WIDGET(g_object_ref(bar))}, [](Progress* held) {
        g_object_unref(held->bar);
        delete held;
      });
  // GTK may be called on the interface thread only, so the worker just stores numbers in the
  // atomics and this tick, ten times a second, copies them to the bar. The tick owns a heap copy
  // of the shared pointer, which the destroy notify deletes when the source is removed.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 100,
      [](gpointer data) -> gboolean {
        const Progress& held = **static_cast<std::shared_ptr<Progress>*>(data);
        if (held.ended) return G_SOURCE_REMOVE;
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(held.bar), held.percent / 100.0);
        return G_SOURCE_CONTINUE;
      },
      new std::shared_ptr<Progress>(shared),
      [](gpointer data) { delete static_cast<std::shared_ptr<Progress>*>(data); });
  // Pages count from 1 and the one named is still being worked on, so only those before it count:
  // page 3 of 8 gives 2 * 100 / 8 = 25, and page 8 of 8 gives 87. The product is 64-bit so that a
  // huge page count cannot overflow, and a count of 0 skips the division. The result tells the
  // save whether to go on: false once Cancel has set the flag.
  const SaveProgress progress = [cancel, shared](int page, int pages) {
    if (pages > 0) shared->percent = static_cast<int>(int64_t{page - 1} * 100 / pages);
    return !cancel->load();
  };
  // Written on the worker and read by the closing step on the interface thread, which
  // run_in_worker starts only after the work has returned, so it needs no lock.
  auto result = std::make_shared<SavedFile>();
  // The program waits for the save to end, even once its window has
  // closed and cancelled it, so that the save can take back its files.
  GApplication* application = g_application_get_default();
  // Must be paired with exactly one release, or the program would never quit. The release is sent
  // from the work itself and not from the closing step, because that step is skipped when the
  // window has closed.
  if (application) g_application_hold(application);
  run_in_worker(
      viewer,
      [save, progress, result, shared, application] {
        *result = save(progress);
        // Set on the worker for the same reason: the tick must stop even when no window is left to
        // run the closing step.
        shared->ended = true;
        if (application) {
          // The hold count belongs to the main thread, so the release is queued there as an idle
          // call that runs once.
          g_idle_add_full(
              G_PRIORITY_DEFAULT,
              [](gpointer held) {
                g_application_release(G_APPLICATION(held));
                return G_SOURCE_REMOVE;
              },
              application, nullptr);
        }
      },
      [result, done_text](Viewer& view) {
        // Undoes what start_save() set up, with the flag cleared before refresh() so that the
        // window is drawn as free to save again. A failed save shows its problem in the notice
        // where a finished one shows its done text.
        view.controller.set_saving(false);
        gtk_widget_set_visible(view.widget("progress"), FALSE);
        gtk_widget_set_visible(view.widget("cancel_button"), FALSE);
        gtk_label_set_text(GTK_LABEL(view.widget("notice")),
                           result->ok ? done_text.c_str() : result->problem.c_str());
        refresh(view);
      });
}

void save_dat(Viewer& viewer) {
  const std::shared_ptr<PictureDocument> document = viewer.controller.document();
  if (!document || !document->convertible() || viewer.controller.saving()) return;
  ask_where_to_save(viewer.window, _("Save as .DAT"), false, document->dat_name(),
                    [document](GtkWindow* window, const std::string& target) {
                      // The answer comes after save_dat() has returned, so the viewer is looked up
                      // afresh from the window instead of being captured. The document is
                      // captured, so the picture asked about is the one saved, whichever is shown
                      // by then.
                      Viewer* view = viewer_of(window);
                      if (!view || view->closed) return;
                      const std::string name = last_component(target);
                      start_save(
                          *view, format_text(_("Saving %s…"), name.c_str()),
                          [document, target](const SaveProgress& progress) {
                            return document->save_dat(files(), target, progress);
                          },
                          format_text(_("Saved %s"), name.c_str()));
                    });
}

void save_page(Viewer& viewer) {
  const std::shared_ptr<PictureDocument> document = viewer.controller.document();
  if (!document || viewer.controller.saving()) return;
  // Fixed before the question is asked: turning pages while the dialog is open changes neither the
  // page saved nor the name suggested for it.
  const int page = viewer.controller.current_page();
  ask_where_to_save(viewer.window, _("Save Page as PNG"), false,
                    page_file_name(directory_to_list(document->path()), document->path(), page,
                                   document->pages()),
                    [document, page](GtkWindow* window, const std::string& target) {
                      Viewer* view = viewer_of(window);
                      if (!view || view->closed) return;
                      const std::string name = last_component(target);
                      start_save(
                          *view, format_text(_("Saving %s…"), name.c_str()),
                          [document, target, page](const SaveProgress&) {
                            // The writer lives on the worker for this one save. A single page
                            // reports no progress, so the bar stays at 0 until the save ends.
                            PngWriter png;
                            return document->save_page_png(files(), target, page, png);
                          },
                          format_text(_("Saved %s"), name.c_str()));
                    });
}

void save_plan(Viewer& viewer, const EveryPagePlan& plan) {
  const int pages = static_cast<int>(plan.names.size());
  // The closure copies the plan, since the caller's may be gone before the worker reads it.
  start_save(
      viewer, format_text(_("Saving every page into %s…"), plan.folder.c_str()),
      [plan](const SaveProgress& progress) {
        PngWriter png;
        return save_every_page(files(), plan, png, progress);
      },
      format_text(
          P_("Saved %d page into %s", "Saved %d pages into %s", static_cast<unsigned long>(pages)),
          pages, plan.folder.c_str()));
}

// Goes through up to four steps: ask for the folder, plan the names on a worker, ask about
// replacing if some are taken, then save. Each step returns to the main loop, so each callback
// looks again at what may have changed since the last.
void save_every_page(Viewer& viewer) {
  const std::shared_ptr<PictureDocument> document = viewer.controller.document();
  if (!document || document->pages() == 0 || viewer.controller.saving()) return;
  ask_where_to_save(
      viewer.window, _("Save Every Page as PNG"), true, document->path(),
      [document](GtkWindow* window, const std::string& folder) {
        Viewer* view = viewer_of(window);
        if (!view || view->closed) return;
        // The names taken are looked up on a worker: a folder on a slow
        // disk, or a picture of thousands of pages, never holds the window.
        auto plan = std::make_shared<EveryPagePlan>();
        run_in_worker(
            *view, [plan, document, folder] { *plan = plan_every_page(files(), document, folder); },
            [plan](Viewer& planned) {
              // Planning does not mark the window as saving, so another save may have started
              // meanwhile. This plan is then dropped.
              if (planned.controller.saving()) return;
              if (plan->taken.empty()) return save_plan(planned, *plan);
              ask_to_replace(planned.window, replace_question(*plan), [plan](GtkWindow* asked) {
                Viewer* still = viewer_of(asked);
                // Checked again after the question, for the window may have closed or begun
                // another save while it stood open. On Cancel the callback is not called and the
                // plan goes with it.
                if (still && !still->closed && !still->controller.saving())
                  save_plan(*still, *plan);
              });
            });
      });
}

// ---- Actions ---------------------------------------------------------------

void changed(Viewer& viewer) { refresh(viewer); }

// Zoom steps start from what is on screen, not from the stored factor, which means nothing while
// fitted. A 640 x 400 page fitted into 2000 x 1300 is shown at 3, so zooming in from there gives
// 4.
double current_scale(Viewer& viewer) {
  const ViewState view = viewer.controller.view();
  if (!view.page) return 1;
  GtkWidget* area = viewer.widget("area");
  return shown_scale(view.zoom, view.page->width(), view.page->height(), gtk_widget_get_width(area),
                     gtk_widget_get_height(area));
}

using ActionCall = void (*)(Viewer&, GVariant*);

struct ActionEntry {
  const char* name;
  ActionCall call;
  // A GVariant type string, or null for an action that takes no value.
  const char* parameter_type;
  std::vector<const char*> keys;
};

// One table serves both add_actions(), which registers the entries, and the activate handler,
// which finds its entry here by name. A name must therefore be unique, or one activation would run
// several calls.
const std::vector<ActionEntry>& window_actions() {
  static const std::vector<ActionEntry> actions = {
      {"open",
       [](Viewer& v, GVariant*) {
         ask_for_pictures(v.window, [](GtkWindow* window, const std::vector<std::string>& paths) {
           if (Viewer* view = viewer_of(window); view && !view->closed) add_files(*view, paths);
         });
       },
       nullptr,
       {"<Control>o"}},
      {"save-dat", [](Viewer& v, GVariant*) { save_dat(v); }, nullptr, {"<Control>s"}},
      {"save-page", [](Viewer& v, GVariant*) { save_page(v); }, nullptr, {"<Control><Shift>s"}},
      {"save-pages",
       [](Viewer& v, GVariant*) { save_every_page(v); },
       nullptr,
       {"<Control><Alt>s"}},
      {"next-page",
       [](Viewer& v, GVariant*) { v.controller.turn_pages(1), changed(v); },
       nullptr,
       {"Right", "Page_Down", "KP_Right", "KP_Page_Down"}},
      {"previous-page",
       [](Viewer& v, GVariant*) { v.controller.turn_pages(-1), changed(v); },
       nullptr,
       {"Left", "Page_Up", "KP_Left", "KP_Page_Up"}},
      {"first-page",
       [](Viewer& v, GVariant*) { v.controller.go_to_page(1), changed(v); },
       nullptr,
       {"Home", "KP_Home"}},
      {"last-page",
       [](Viewer& v, GVariant*) { v.controller.go_to_page(INT32_MAX), changed(v); },
       nullptr,
       {"End", "KP_End"}},
      {"next-picture",
       [](Viewer& v, GVariant*) {
         v.controller.go_to_picture(v.controller.view().current + 1), changed(v);
       },
       nullptr,
       {"<Control>Page_Down"}},
      {"previous-picture",
       [](Viewer& v, GVariant*) {
         // The index is unsigned: subtracting 1 from 0 would wrap to a huge number, so the first
         // picture stays where it is.
         const size_t current = v.controller.view().current;
         if (current > 0) v.controller.go_to_picture(current - 1);
         changed(v);
       },
       nullptr,
       {"<Control>Page_Up"}},
      {"zoom-in",
       [](Viewer& v, GVariant*) { v.controller.set_zoom(zoom_in(current_scale(v))), changed(v); },
       nullptr,
       {"plus", "equal", "KP_Add", "<Control>plus", "<Control>equal"}},
      {"zoom-out",
       [](Viewer& v, GVariant*) { v.controller.set_zoom(zoom_out(current_scale(v))), changed(v); },
       nullptr,
       {"minus", "KP_Subtract", "<Control>minus"}},
      {"zoom-fit",
       [](Viewer& v, GVariant*) { v.controller.set_zoom(Zoom{}), changed(v); },
       nullptr,
       {"f"}},
      {"zoom-exact",
       [](Viewer& v, GVariant* factor) {
         // The action is declared with type "i", and GSimpleAction refuses a value of another
         // type, so the value here is an int32.
         v.controller.set_zoom(
             Zoom{.fit = false, .factor = static_cast<int>(g_variant_get_int32(factor))});
         changed(v);
       },
       "i",
       {}},
      {"close", [](Viewer& v, GVariant*) { gtk_window_close(v.window); }, nullptr, {"<Control>w"}},
  };
  return actions;
}

}  // namespace

void add_actions(Viewer& viewer, GtkApplication* application) {
  for (const ActionEntry& entry : window_actions()) {
    GSimpleAction* action = g_simple_action_new(
        entry.name, entry.parameter_type ? G_VARIANT_TYPE(entry.parameter_type) : nullptr);
    // The viewer is passed as a bare pointer, so it must outlive the window's actions. The handler
    // captures nothing, as a C callback must, and learns which entry to run from the action's own
    // name.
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
    // The window's action map holds its own reference, so the one from creation is given back.
    g_object_unref(action);
    if (!entry.keys.empty()) {
      // GTK expects a null-terminated list, so the table's keys are copied and the end mark added
      // to the copy.
      std::vector<const char*> keys = entry.keys;
      keys.push_back(nullptr);
      // Actions in a window's map are addressed with the "win." prefix. The keys are set on the
      // application, so each further window sets the same ones again.
      gtk_application_set_accels_for_action(application, (std::string("win.") + entry.name).c_str(),
                                            keys.data());
    }
  }
  // The digits 1 to 8 zoom to that factor exactly.
  for (int factor = 1; factor <= kMaxZoom; ++factor) {
    const std::string key = std::to_string(factor);
    const std::string kp_key = "KP_" + key;
    const char* keys[] = {key.c_str(), kp_key.c_str(), nullptr};
    // A detailed action name carries its value in brackets: "win.zoom-exact(3)" activates
    // zoom-exact with the int32 3, from the 3 key or the keypad's.
    const std::string detailed = "win.zoom-exact(" + key + ")";
    gtk_application_set_accels_for_action(application, detailed.c_str(), keys);
  }
}

}  // namespace torvane::viewer
