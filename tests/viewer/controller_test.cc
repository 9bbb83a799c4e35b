// The viewer's controller without its window: what it shows at each step
// of opening and drawing, one draw at a time however fast the pages turn,
// the cache's bound, shapes chosen anew; and saving every page: names
// taken told first, files made anew taken back on cancel or failure, and
// those left named exactly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png/png_writer.h"
#include "support/file_fakes.h"
#include "support/pictures.h"
#include "viewer/picture_document.h"
#include "viewer/saving.h"
#include "viewer/viewer_controller.h"
#include "viewer_pictures.h"

namespace torvane::viewer {
namespace {

// Opens what `requests` ask for, as the window's workers do.
void open_all(ViewerController& controller, FileSystem& files,
              const std::vector<OpenRequest>& requests) {
  // Opening runs at once on this thread, so each answer is back before the next picture is opened.
  // The path and the shape both come from the request, which lets the same helper serve a first
  // opening and the one that follows a chosen shape.
  for (const OpenRequest& request : requests) {
    controller.opened(request, PictureDocument::open(files, request.path, request.shape));
  }
}

// Draws what the controller asks for until it asks for nothing.
void draw_all(ViewerController& controller) {
  // Each page is handed back before the next is asked for, since the controller gives out no
  // second request while one is open. Pages are drawn in full size whatever the request's
  // longest_side, so a test that sets an area has to draw for itself.
  while (const std::optional<DrawRequest> request = controller.next_draw()) {
    controller.drawn(*request, request->document->draw_page(request->page));
  }
}

TEST(Controller, ShowsEachStepFromOpeningToThePage) {
  FakeFileSystem files;
  files.files["dir/PIC.KRU"] = sample_picture(true, 3, 7, 3);
  ViewerController controller;
  EXPECT_EQ(controller.view().showing, Showing::kNothing);
  EXPECT_EQ(controller.view().title, "torvane-view");
  // The 2 is the page to begin at, counted from 1, and it is held until the picture is open: the
  // label below reads "Page 2 of 3" before anything is drawn.
  const std::vector<OpenRequest> requests = controller.add_pictures({"dir/PIC.KRU"}, 2);
  ASSERT_EQ(requests.size(), size_t{1});
  EXPECT_EQ(controller.view().showing, Showing::kOpening);
  EXPECT_EQ(controller.view().page_label, "Opening…");
  open_all(controller, files, requests);
  // Opened, its page is being drawn: not yet shown, nor titled as shown.
  EXPECT_EQ(controller.view().showing, Showing::kOpening);
  EXPECT_EQ(controller.view().page_label, "Page 2 of 3");
  draw_all(controller);
  const ViewState shown = controller.view();
  EXPECT_EQ(shown.showing, Showing::kPage);
  EXPECT_EQ(shown.title, "PIC.KRU — page 2 of 3 — torvane-view");
  ASSERT_TRUE(shown.page);
  // Page 2 of 3 is the one page here with neighbours on both sides, so both directions must be
  // open.
  EXPECT_TRUE(shown.can_go_back && shown.can_go_on);
  EXPECT_TRUE(shown.can_save_dat && shown.can_save_page && shown.can_save_pages);
  // A save under way must withhold all three kinds of saving, not just its own; the negated "or"
  // below fails if even one of them is still offered.
  controller.set_saving(true);
  const ViewState saving = controller.view();
  EXPECT_FALSE(saving.can_save_dat || saving.can_save_page || saving.can_save_pages);
}

TEST(Controller, DrawsOnePageAtATimeAndThenTheOneWanted) {
  FakeFileSystem files;
  files.files["PIC.KRU"] = sample_picture(true, 3, 7, 5);
  ViewerController controller;
  open_all(controller, files, controller.add_pictures({"PIC.KRU"}));
  // The request is kept unanswered on purpose, to hold the controller in the middle of a draw
  // while the pages turn.
  const std::optional<DrawRequest> first = controller.next_draw();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->page, 1);
  // Paged on while page 1 is drawn: no second draw at once.
  controller.turn_pages(1);
  // Two turns lead from page 1 to page 3. Page 2 was wanted only while the draw was open, so it
  // must be skipped: the next request is for 3.
  controller.turn_pages(1);
  EXPECT_FALSE(controller.next_draw());
  controller.drawn(*first, first->document->draw_page(first->page));
  const std::optional<DrawRequest> next = controller.next_draw();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->page, 3);
  controller.drawn(*next, next->document->draw_page(next->page));
  // With the wanted page in hand nothing more is asked for, neither the skipped page 2 nor page 4
  // ahead of time.
  EXPECT_FALSE(controller.next_draw());
  // Back to page 1, drawn already: from the cache, no draw.
  controller.go_to_page(1);
  EXPECT_FALSE(controller.next_draw());
  EXPECT_EQ(controller.view().showing, Showing::kPage);
  // Pages are clamped to the picture's.
  controller.go_to_page(99);
  EXPECT_EQ(controller.current_page(), 5);
  // From page 5, ten back would be page -5, which is held at 1.
  controller.turn_pages(-10);
  EXPECT_EQ(controller.current_page(), 1);
}

TEST(Controller, APageThatCannotBeDrawnSaysWhyAndIsNotAskedAgain) {
  FakeFileSystem files;
  files.files["BOMB.KRU"] = bomb();
  files.files["TEXT.KRU"] = bytes_of("Not a picture, only words.\n");
  ViewerController controller;
  open_all(controller, files, controller.add_pictures({"BOMB.KRU", "TEXT.KRU"}));
  // This also tests that a refusal is remembered: if the controller asked again for a page that
  // failed, the loop in draw_all would never end.
  draw_all(controller);
  ViewState view = controller.view();
  EXPECT_EQ(view.showing, Showing::kMessage);
  EXPECT_EQ(view.title, "BOMB.KRU — cannot be shown — torvane-view");
  EXPECT_NE(view.message.find("262136 x 32767"), std::string::npos) << view.message;
  EXPECT_FALSE(view.can_save_page);
  EXPECT_FALSE(controller.next_draw());
  // Pictures are counted from 0, unlike pages, so this is TEXT.KRU. Its message must be its own
  // state, reached with no draw asked for.
  controller.go_to_picture(1);
  view = controller.view();
  EXPECT_EQ(view.showing, Showing::kMessage);
  EXPECT_EQ(view.pictures, (std::vector<std::string>{"BOMB.KRU", "TEXT.KRU"}));
  EXPECT_EQ(view.current, size_t{1});
  EXPECT_FALSE(controller.next_draw());
}

TEST(Controller, APageFittedSmallerThanItselfIsDrawnAgainScaledDownToTheArea) {
  FakeFileSystem files;
  files.files["PIC.KRU"] = sample_picture(true, 40, 200, 1);  // 320 x 200
  ViewerController controller;
  open_all(controller, files, controller.add_pictures({"PIC.KRU"}));
  // The result tells whether the area changed, so the same size given twice is true and then
  // false.
  EXPECT_TRUE(controller.set_area(160, 200));
  EXPECT_FALSE(controller.set_area(160, 200));
  const std::optional<DrawRequest> full = controller.next_draw();
  ASSERT_TRUE(full);
  // A longest side of 0 asks for the page in its own size. It comes first even though a smaller
  // one is wanted, so that there is something to show.
  EXPECT_EQ(full->longest_side, 0);
  controller.drawn(*full, full->document->draw_page(full->page));
  // Until the fitted page comes, the full one is shown.
  EXPECT_EQ(controller.page_shown()->width(), 320);
  const std::optional<DrawRequest> fitted = controller.next_draw();
  ASSERT_TRUE(fitted);
  // The tighter side decides: 160/320 is a half and 200/200 is 1, so the page is halved to 160 x
  // 100 and its longest side is 160.
  EXPECT_EQ(fitted->longest_side, 160);
  controller.drawn(*fitted, fitted->document->draw_page(fitted->page, fitted->longest_side));
  EXPECT_EQ(controller.page_shown()->width(), 160);
  EXPECT_EQ(controller.page_shown()->height(), 100);
  EXPECT_FALSE(controller.next_draw());
  // A new size, a new fitted page; the full page stays in the cache.
  controller.set_area(80, 80);
  const std::optional<DrawRequest> smaller = controller.next_draw();
  ASSERT_TRUE(smaller);
  // 80/320 is a quarter and 80/200 is 0.4, so the width decides again and the longest side is 80.
  EXPECT_EQ(smaller->longest_side, 80);
  // Exact zooms, and areas the page fits in, show the full page alone.
  controller.set_zoom(Zoom{.fit = false, .factor = 1});
  EXPECT_EQ(controller.page_shown()->width(), 320);
  // The zoom changed while this draw was open. It still has to be handed back, or the check below
  // would pass merely because a draw is outstanding.
  controller.drawn(*smaller, smaller->document->draw_page(smaller->page, 80));
  EXPECT_FALSE(controller.next_draw());
  controller.set_zoom(Zoom{});
  controller.set_area(640, 400);
  EXPECT_FALSE(controller.next_draw());
  EXPECT_EQ(controller.page_shown()->width(), 320);
}

TEST(Controller, KeepsItsPagesWithinTheCachesBound) {
  FakeFileSystem files;
  files.files["PIC.KRU"] = sample_picture(true, 40, 200, 12);
  // The size is taken from a page really drawn, so the bound below is exactly three pages whatever
  // an image takes in memory.
  const size_t page_bytes = PictureDocument::open(files, "PIC.KRU")->draw_page(1).image->bytes();
  ViewerController controller(Zoom{}, page_bytes * 3, 8);
  open_all(controller, files, controller.add_pictures({"PIC.KRU"}));
  for (int page = 1; page <= 12; ++page) {
    controller.go_to_page(page);
    draw_all(controller);
    // Checked after every page, so that an overrun made good later would still be seen.
    EXPECT_LE(controller.cache().bytes(), page_bytes * 3);
  }
  // Exactly three, not merely at most three: making room must drop no more pages than it needs to.
  EXPECT_EQ(controller.cache().pages(), size_t{3});
}

TEST(Controller, AShapeChosenOpensTheDatAnewInItsPlace) {
  FakeFileSystem files;
  // A three-plane page of 257 rows of 1 byte: its .DAT fits several shapes.
  files.files["AMB.DAT"] = dat_of(sample_picture(false, 1, 257, 1));
  ViewerController controller;
  open_all(controller, files, controller.add_pictures({"AMB.DAT"}));
  const ViewState unsettled = controller.view();
  ASSERT_GT(unsettled.shapes.size(), size_t{1});
  EXPECT_FALSE(unsettled.shape_shown);
  EXPECT_EQ(unsettled.showing, Showing::kMessage);
  // Shapes are counted from 0, so this is the second one on offer.
  const std::optional<OpenRequest> request = controller.choose_shape(1);
  ASSERT_TRUE(request);
  // The serial ties the answer to the document it replaces, so that the new one takes its place
  // instead of joining the list as another picture.
  EXPECT_EQ(request->replaced, controller.document()->serial());
  open_all(controller, files, {*request});
  draw_all(controller);
  const ViewState settled = controller.view();
  EXPECT_EQ(settled.showing, Showing::kPage);
  EXPECT_EQ(settled.shape_shown, std::optional<size_t>(1));
  // The shape shown already is no new request.
  EXPECT_FALSE(controller.choose_shape(1));
}

// ---- Saving every page -------------------------------------------------------

struct EveryPageRun {
  FakeFileSystem files;
  std::shared_ptr<PictureDocument> document;
  // The document is opened here, before a test arranges anything, so whatever a test then does to
  // the source counts as a change since the opening.
  EveryPageRun() {
    files.files["pics/PIC.KRU"] = sample_picture(true, 3, 7, 4);
    files.directories.insert("out");
    document = PictureDocument::open(files, "pics/PIC.KRU");
  }
  // The plan is made anew at each call and so sees files put in place after construction. Names
  // already taken are replaced without the question being put. A progress function that returns
  // false cancels the run.
  SavedFile save(const SaveProgress& progress = {}) {
    PngWriter png;
    return save_every_page(files, plan_every_page(files, document, "out"), png, progress);
  }
  std::vector<std::string> pngs() const {
    std::vector<std::string> names;
    // Names come in the order of the map's keys, which is that of text: right for four pages, but
    // "-10" would come before "-2".
    for (const auto& [name, bytes] : files.files) {
      if (name.ends_with(".png")) names.push_back(name);
    }
    return names;
  }
};

TEST(SavingEveryPage, WritesEachPageAsAPngNamedAsTorvanePngNamesIt) {
  EveryPageRun run;
  const SavedFile saved = run.save();
  ASSERT_TRUE(saved.ok) << saved.problem;
  EXPECT_EQ(run.pngs(), (std::vector<std::string>{"out/PIC.KRU-1.png", "out/PIC.KRU-2.png",
                                                  "out/PIC.KRU-3.png", "out/PIC.KRU-4.png"}));
  const Bytes& png = run.files.files["out/PIC.KRU-1.png"];
  // Stops the test before the first eight bytes, the PNG signature, are copied from a file too
  // short to have them.
  ASSERT_GT(png.size(), size_t{8});
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8),
            (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  EXPECT_EQ(run.files.live_temporaries(), 0);
}

TEST(SavingEveryPage, TellsTheNamesTakenBeforeWritingAny) {
  EveryPageRun run;
  run.files.files["out/PIC.KRU-2.png"] = bytes_of("mine");
  run.files.files["out/PIC.KRU-4.png"] = bytes_of("mine too");
  const EveryPagePlan plan = plan_every_page(run.files, run.document, "out");
  EXPECT_EQ(plan.taken, (std::vector<std::string>{"out/PIC.KRU-2.png", "out/PIC.KRU-4.png"}));
  EXPECT_EQ(replace_question(plan), "Replace 2 files in out? PIC.KRU-2.png and PIC.KRU-4.png");
  // Planning only looks: no target may be begun before the user has answered.
  EXPECT_EQ(run.files.targets_started, 0);
}

TEST(SavingEveryPage, ACancelledOrFailedRunTakesBackWhatItMadeAndNamesWhatIsLeft) {
  const struct {
    const char* what;
    std::vector<std::string> taken;  // files there before the run
    void (*arrange)(FakeFileSystem&);
    int cancel_at;  // the page before which the run is cancelled; 0: never
    std::string problem;
    std::vector<std::string> left;  // the PNG files after
  } cases[] = {
      {"cancelled before page 3",
       {},
       [](FakeFileSystem&) {},
       3,
       "The save was cancelled · no file of this save is left",
       {}},
      {"the disk full at page 3",
       {},
       [](FakeFileSystem& f) { f.failing_write = f.writes + 3; },
       0,
       "out/PIC.KRU-3.png: No space left on device · no file of this save is left",
       {}},
      {"a file replaced stays, named",
       {"out/PIC.KRU-1.png"},
       [](FakeFileSystem&) {},
       3,
       "The save was cancelled · 1 file of this save is left: PIC.KRU-1.png",
       {"out/PIC.KRU-1.png"}},
      {"files that cannot be removed, named exactly",
       {},
       [](FakeFileSystem& f) { f.failing_remove = EACCES; },
       4,
       "The save was cancelled · 3 files of this save are left: PIC.KRU-1.png to PIC.KRU-3.png",
       {"out/PIC.KRU-1.png", "out/PIC.KRU-2.png", "out/PIC.KRU-3.png"}},
      {"the picture changed under the run",
       {},
       [](FakeFileSystem& f) { f.files["pics/PIC.KRU"].push_back(0); },
       0,
       "pics/PIC.KRU: The file has changed since it was opened",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EveryPageRun run;
    for (const std::string& name : c.taken) run.files.files[name] = bytes_of("mine");
    // This has to follow the opening in EveryPageRun: the byte added to the source is a change
    // only then. The failing write is likewise counted from the writes already made, and these
    // pages are small enough to take one write each, so the third is page 3's.
    c.arrange(run.files);
    // Progress is called before each page, counted from 1, so 3 leaves pages 1 and 2 written when
    // the run stops, and 0 matches no page.
    const SavedFile saved = run.save([&](int page, int) { return page != c.cancel_at; });
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.cancelled, c.cancel_at != 0);
    EXPECT_NE(saved.problem.find(c.problem), std::string::npos) << saved.problem;
    // Only files new with this run are taken back. In the third case page 1 replaced a file and
    // stays, while page 2, made anew, is removed.
    EXPECT_EQ(run.pngs(), c.left);
    EXPECT_EQ(run.files.live_temporaries(), 0);
  }
}

}  // namespace
}  // namespace torvane::viewer
