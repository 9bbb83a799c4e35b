// The viewer's pictures without its window: opened by content and their
// problems, files held only while read, pages and their bounds, .DAT
// shapes, and saves through the file seam. Their painting, the page
// cache, the zoom and the command line are in display_test.cc; the
// controller in controller_test.cc.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// Every pixel of `image`, row after row, as 0x00RRGGBB.
std::vector<uint32_t> pixels_of(const PageImage& image) {
  // Colours are read through pixel(), so two images compare by what they show, not by how they
  // keep their rows. The order matches the library's RGB rows, which the averaging test below
  // relies on.
  std::vector<uint32_t> pixels;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y));
  }
  return pixels;
}

TEST(Opening, SaysWhyEachPictureThatCannotBeShownCannot) {
  // Four planes, 3 bytes a row, 7 rows and 2 pages: each page is 24 x 7 pixels.
  const Bytes picture = sample_picture(true, 3, 7, 2);
  const struct {
    const char* what;
    Bytes bytes;
    bool showable;
    const char* problem;  // a part of the message
  } cases[] = {
      {"a KORU picture", picture, true, ""},
      {"a .DAT", dat_of(picture), true, ""},
      {"a text file", bytes_of("Not a picture, only words.\n"), false, "not a KORU"},
      {"the KORU magic in 30 bytes", Bytes(picture.begin(), picture.begin() + 30), false, "48"},
      {"an empty file", Bytes{}, false, ""},
      // Refused only when a page is drawn: see Pages below.
      {"a bomb", bomb(), true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem files;
    files.files["PIC.KRU"] = c.bytes;
    const auto document = PictureDocument::open(files, "PIC.KRU");
    // open gives a document even for bytes it cannot show; the reason is then in problem(), which
    // is empty exactly when the document is showable.
    EXPECT_EQ(document->showable(), c.showable);
    EXPECT_EQ(document->problem().empty(), c.showable);
    // An empty expected text is found in every message, so those rows ask for no particular words
    // here.
    EXPECT_NE(document->problem().find(c.problem), std::string::npos) << document->problem();
    EXPECT_EQ(document->pages() > 0, c.showable);
  }
}

TEST(Opening, AFileThatCannotBeReadSaysWhy) {
  FakeFileSystem files;
  // Nothing is stored under this name. The document still comes back and keeps the name, so the
  // failure can be shown beside it.
  const auto document = PictureDocument::open(files, "GONE.KRU");
  EXPECT_FALSE(document->showable());
  EXPECT_NE(document->problem().find("No such file"), std::string::npos) << document->problem();
  EXPECT_EQ(document->name(), "GONE.KRU");
}

TEST(Opening, TellsThePicturesFacts) {
  FakeFileSystem files;
  files.files["dir/PIC.KRU"] = sample_picture(true, 3, 7, 2);
  const auto document = PictureDocument::open(files, "dir/PIC.KRU");
  EXPECT_EQ(document->name(), "PIC.KRU");
  // name() drops the folder but dat_name() keeps it, so the .DAT is offered next to its picture.
  EXPECT_EQ(document->dat_name(), "dir/PIC.DAT");
  EXPECT_TRUE(document->convertible());
  EXPECT_NE(document->facts().find("4 planes, 16 colours"), std::string::npos);
  EXPECT_NE(document->facts().find("2 pages of 24 × 7 pixels"), std::string::npos)
      << document->facts();
  // The same file opened twice gives two serials: a serial stands for one opening, not for a file
  // name.
  EXPECT_NE(PictureDocument::open(files, "dir/PIC.KRU")->serial(), document->serial());
}

TEST(Pages, EveryPageIsDrawnAndNoneBeyond) {
  FakeFileSystem files;
  files.files["PIC.KRU"] = sample_picture(false, 3, 7, 2);
  const auto document = PictureDocument::open(files, "PIC.KRU");
  // Pages count from 1. Outside 1 to pages() there is no image but a problem in words, so a caller
  // must look at the image before using it.
  for (int page : {1, 2}) {
    const DrawnPage drawn = document->draw_page(page);
    ASSERT_TRUE(drawn.image) << drawn.problem;
    EXPECT_EQ(drawn.image->width(), 24);
    EXPECT_EQ(drawn.image->height(), 7);
    EXPECT_TRUE(drawn.image->complete());
  }
  // The two pages differ, so drawing the same page for both numbers would not pass.
  EXPECT_NE(pixels_of(*document->draw_page(1).image), pixels_of(*document->draw_page(2).image));
  for (int page : {0, 3, -1}) {
    const DrawnPage drawn = document->draw_page(page);
    EXPECT_FALSE(drawn.image) << page;
    EXPECT_FALSE(drawn.problem.empty()) << page;
  }
}

// A source whose opens are counted while they last, over the fakes.
class CountingFiles : public FakeFileSystem {
 public:
  int open_now = 0;   // sources open at this moment
  int most_open = 0;  // the most that were open at once
  OpenedSource open_source(const std::string& name) override {
    OpenedSource result = FakeFileSystem::open_source(name);
    // Only a source that did open is wrapped; a failed open goes back as the fakes gave it. The
    // wrapper takes over the inner source, so both end together.
    if (result.source) result.source = std::make_unique<Counted>(std::move(result.source), *this);
    return result;
  }

 private:
  class Counted : public ByteSource {
   public:
    Counted(std::unique_ptr<ByteSource> inner, CountingFiles& files)
        : inner_(std::move(inner)), files_(files) {
      // The count goes up before it is compared, so the first open already makes most_open 1.
      files_.most_open = std::max(files_.most_open, ++files_.open_now);
    }
    // A source counts as open until it is destroyed, so a document that merely kept one would be
    // seen in open_now.
    ~Counted() override { --files_.open_now; }
    int64_t read_at(uint64_t offset, uint8_t* into, size_t size) override {
      return inner_->read_at(offset, into, size);
    }
    int64_t size() override { return inner_->size(); }
    IoResult stamp(SourceStamp& stamp) override { return inner_->stamp(stamp); }

   private:
    std::unique_ptr<ByteSource> inner_;
    // Each source refers back to the files that made it and must not outlive them.
    CountingFiles& files_;
  };
};

TEST(Files, APictureHoldsItsFileOnlyWhileItIsRead) {
  CountingFiles files;
  files.files["PIC.KRU"] = sample_picture(true, 3, 7, 2);
  std::vector<std::shared_ptr<PictureDocument>> documents;
  // All the documents stay alive in the vector. If each held its file, open_now would be 100 here;
  // a most_open of 1 shows that each opening let go before the next began.
  for (int i = 0; i < 100; ++i) documents.push_back(PictureDocument::open(files, "PIC.KRU"));
  EXPECT_EQ(files.open_now, 0);
  EXPECT_EQ(files.most_open, 1);
  // Drawing has to open the file again by its name, as does saving below; the last check sees that
  // both let go of it.
  ASSERT_TRUE(documents[0]->draw_page(2).image);
  EXPECT_TRUE(documents[1]->save_dat(files, "PIC.DAT").ok);
  EXPECT_EQ(files.open_now, 0);
}

TEST(Files, AFileChangedSinceItWasOpenedIsNeverDrawnFromItsNewBytes) {
  // Both changes leave the 48-byte header as it was: the cut keeps 70 bytes, and the grown file
  // only gains one at its end. The header alone cannot give the change away.
  const Bytes picture = sample_picture(true, 3, 7, 2);
  const struct {
    const char* what;
    Bytes now;
  } cases[] = {
      {"cut short", Bytes(picture.begin(), picture.begin() + 70)},
      {"grown",
       [&] {
         Bytes longer = picture;
         longer.push_back(1);
         return longer;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem files;
    files.files["PIC.KRU"] = picture;
    const auto document = PictureDocument::open(files, "PIC.KRU");
    ASSERT_TRUE(document->showable());
    // The bytes change under a document that is already open, as when another program rewrites the
    // file.
    files.files["PIC.KRU"] = c.now;
    const DrawnPage drawn = document->draw_page(2);
    EXPECT_FALSE(drawn.image);
    EXPECT_NE(drawn.problem.find("has changed since it was opened"), std::string::npos)
        << drawn.problem;
    const SavedFile saved = document->save_dat(files, "PIC.DAT");
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.problem.find("PIC.KRU: The file has changed"), std::string::npos)
        << saved.problem;
    // The change is noticed before a target is started, so there is no temporary to clean up.
    EXPECT_EQ(files.targets_started, 0);
  }
}

TEST(Files, APipeOrADeviceIsRefusedUnread) {
  FakeFileSystem files;
  // The bytes are a good picture, so the refusal can only come from the kind of file it is.
  files.files["PIPE.KRU"] = sample_picture(true, 3, 7, 2);
  files.special.insert("PIPE.KRU");
  const auto document = PictureDocument::open(files, "PIPE.KRU");
  EXPECT_FALSE(document->showable());
  EXPECT_NE(document->problem().find("a pipe or a device"), std::string::npos)
      << document->problem();
  // It must be refused before it is opened, since opening or reading a pipe can wait without end.
  EXPECT_TRUE(files.opened.empty());
}

TEST(Pages, LongAndWidePagesAreDrawnWholeAtFullSize) {
  // Each a KORU page of four planes with as many bytes as the page holds,
  // so that every row is the file's own.
  const struct {
    const char* what;
    int row_bytes, rows;
  } cases[] = {
      {"32766 rows", 1, 32766},
      {"32767 rows, the format's most", 1, 32767},
      {"320 x 32767", 40, 32767},
      {"262136 x 1, the widest", 32767, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Four planes of row_bytes for each row: 320 x 32767 makes 4 * 40 * 32767 = 5,242,720 bytes.
    const size_t page_bytes = size_t{4} * c.row_bytes * c.rows;
    Bytes koru = declared_page(c.row_bytes, c.rows, 48 + page_bytes + 4);
    // The fill starts after the 48-byte header, so the declared size stays. As 131 is odd, the
    // values run through all 256 before they repeat, and rows read from a wrong place are likely
    // to show.
    for (size_t i = 48; i < koru.size(); ++i) koru[i] = static_cast<uint8_t>(i * 131 + 7);
    FakeFileSystem files;
    files.files["LONG.KRU"] = koru;
    // The document is gone after this statement; the drawn image stands on its own.
    const DrawnPage drawn = PictureDocument::open(files, "LONG.KRU")->draw_page(1);
    ASSERT_TRUE(drawn.image) << drawn.problem;
    EXPECT_EQ(drawn.image->width(), c.row_bytes * 8);
    EXPECT_EQ(drawn.image->height(), c.rows);
    // Its last row too is the library's.
    torvane_picture* picture = nullptr;
    torvane_open_memory(koru.data(), koru.size(), &picture);
    std::vector<uint8_t> rgb(size_t{3} * c.row_bytes * 8 * c.rows);
    // A side of 0 asks for the full size, and the last argument is the length of a row in bytes,
    // three to a pixel.
    ASSERT_EQ(torvane_draw_page_rgb(picture, 1, 0, rgb.data(), size_t{3} * c.row_bytes * 8),
              TORVANE_OK);
    // The colours are already in rgb, so the picture can be closed before the comparison, where a
    // failed ASSERT returns at once.
    torvane_close(picture);
    // For the page of one row both values are 0 and the same row is checked twice.
    for (int y : {0, c.rows - 1}) {
      // Steps of 7 fall on another bit of the byte each time (0, 7, 6, 5 and so on), so every bit
      // position is tried on a wide page without checking each pixel.
      for (int x = 0; x < c.row_bytes * 8; x += 7) {
        const uint8_t* pixel = &rgb[(size_t(y) * c.row_bytes * 8 + x) * 3];
        ASSERT_EQ(drawn.image->pixel(x, y),
                  uint32_t{pixel[0]} << 16 | uint32_t{pixel[1]} << 8 | pixel[2])
            << x << "," << y;
      }
    }
  }
}

TEST(Pages, RowsPastTheEndOfTheFileCostOneRow) {
  // 2,052 bytes declaring a page of 2048 x 2048, within any pixel limit
  // that weighs what the file holds: 4 MiB at a byte a pixel.
  FakeFileSystem files;
  files.files["BIG.KRU"] = declared_page(256, 2048, 2052, 0x5a);
  const DrawnPage drawn = PictureDocument::open(files, "BIG.KRU")->draw_page(1);
  ASSERT_TRUE(drawn.image) << drawn.problem;
  EXPECT_EQ(drawn.image->height(), 2048);
  // 64 KiB is 32 rows of 2048 pixels at a byte a pixel. 2048 rows stay below it only if the equal
  // rows past the file's end are kept once.
  EXPECT_LT(drawn.image->bytes(), size_t{64} * 1024) << "more than the file's rows are kept";
}

TEST(Pages, APageScaledDownIsTheLibrarysAveragingAsAThumbnailIs) {
  const Bytes koru = sample_picture(true, 40, 200, 2);  // pages of 320 x 200
  FakeFileSystem files;
  files.files["PIC.KRU"] = koru;
  const auto document = PictureDocument::open(files, "PIC.KRU");
  torvane_picture* picture = nullptr;
  torvane_open_memory(koru.data(), koru.size(), &picture);
  // 319 is one less than the longer side, the least shrinking there is, and 1 is the smallest
  // side.
  for (const int side : {100, 319, 1}) {
    SCOPED_TRACE(side);
    const DrawnPage drawn = document->draw_page(2, side);
    ASSERT_TRUE(drawn.image) << drawn.problem;
    int width = 0, height = 0;
    // The library gives the size, so the test need not know how the shorter side is rounded.
    ASSERT_EQ(torvane_page_size(picture, 2, side, &width, &height), TORVANE_OK);
    ASSERT_EQ(drawn.image->width(), width);
    ASSERT_EQ(drawn.image->height(), height);
    std::vector<uint8_t> rgb(size_t{3} * width * height);
    ASSERT_EQ(torvane_draw_page_rgb(picture, 2, side, rgb.data(), size_t{3} * width), TORVANE_OK);
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < rgb.size(); i += 3) {
      // Three bytes become one 0x00RRGGBB value, in the same order as pixels_of gives them.
      expected.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    }
    EXPECT_EQ(pixels_of(*drawn.image), expected);
  }
  torvane_close(picture);
  // A page no larger than the side asked for is drawn at full size.
  EXPECT_EQ(document->draw_page(1, 320).image->width(), 320);
}

// Such a file opens as showable, so the refusal has to come from draw_page. The declared page has
// over 8.5 thousand million pixels, and the message names its size so that the user sees why.
TEST(Pages, ABombIsRefusedWithItsSizeAndNoImage) {
  FakeFileSystem files;
  files.files["BOMB.KRU"] = bomb();
  const DrawnPage drawn = PictureDocument::open(files, "BOMB.KRU")->draw_page(1);
  EXPECT_FALSE(drawn.image);
  EXPECT_NE(drawn.problem.find("262136 x 32767"), std::string::npos) << drawn.problem;
}

TEST(Pages, TheDatOfAPictureShowsItsInkInBlackAndWhite) {
  FakeFileSystem files;
  files.files["PIC.DAT"] = dat_of(sample_picture(true, 3, 7, 2));
  // No shape is given and no KORU picture lies beside it, yet the page is drawn: this .DAT's shape
  // is settled by the file alone.
  const DrawnPage drawn = PictureDocument::open(files, "PIC.DAT")->draw_page(2);
  ASSERT_TRUE(drawn.image) << drawn.problem;
  for (uint32_t pixel : pixels_of(*drawn.image)) EXPECT_TRUE(pixel == 0 || pixel == 0xffffff);
}

// A three-plane picture of one page of 257 rows of 1 byte: its .DAT's
// header keeps 257 rows as 1, and three shapes fit its size.
const Bytes& ambiguous_koru() {
  // Built once and handed out by reference, so begin() and end() from two separate calls below
  // belong to the same bytes.
  static const Bytes koru = sample_picture(false, 1, 257, 1);
  return koru;
}

TEST(Shapes, WhereSeveralFitTheUserChoosesAndTheChoiceIsShown) {
  FakeFileSystem files;
  files.files["AMB.DAT"] = dat_of(ambiguous_koru());
  const auto unsettled = PictureDocument::open(files, "AMB.DAT");
  EXPECT_FALSE(unsettled->showable());
  // Without at least two choices the loop below would prove little or nothing, so the test stops
  // here.
  ASSERT_GT(unsettled->shape_choices().size(), size_t{1});
  EXPECT_NE(unsettled->problem().find("Choose one"), std::string::npos) << unsettled->problem();
  for (const torvane_dat_shape& shape : unsettled->shape_choices()) {
    // A choice is made by opening the file again with the shape; the unsettled document itself
    // does not change.
    const auto chosen = PictureDocument::open(files, "AMB.DAT", shape);
    ASSERT_TRUE(chosen->showable()) << chosen->problem();
    // The choices are still listed once one is taken, so the user can go back and take another.
    EXPECT_EQ(chosen->shape_choices().size(), unsettled->shape_choices().size());
    EXPECT_EQ(chosen->shape()->rows, shape.rows);
    EXPECT_EQ(chosen->shape()->row_bytes, shape.row_bytes);
    EXPECT_TRUE(chosen->draw_page(1).image);
  }
}

TEST(Shapes, TheKoruPictureBesideSettlesTheShapeInAnyCase) {
  // The .DAT's name is in capitals, so the second name differs from it in more than the ending.
  for (const char* beside : {"AMB.KRU", "amb.kru"}) {
    SCOPED_TRACE(beside);
    FakeFileSystem files;
    files.files["AMB.DAT"] = dat_of(ambiguous_koru());
    files.files[beside] = ambiguous_koru();
    const auto settled = PictureDocument::open(files, "AMB.DAT");
    ASSERT_TRUE(settled->showable()) << settled->problem();
    // A shape settled by the picture beside leaves nothing to choose, unlike one the user picked,
    // which keeps its list.
    EXPECT_TRUE(settled->shape_choices().empty());
    // The .DAT's own header says 1 row here, so 257 can only have come with the settled shape.
    EXPECT_EQ(settled->info().height, 257);
  }
}

TEST(Shapes, AKoruPictureBesideThatIsNoneLeavesTheChoiceOpen) {
  const struct {
    const char* what;
    const char* beside;
    bool pipe;
  } cases[] = {
      {"47 bytes, short of its header", "AMB.KRU", false},
      {"a pipe, never opened", "AMB.KRU", true},
      {"a pipe in another case, never opened", "amb.kru", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem files;
    files.files["AMB.DAT"] = dat_of(ambiguous_koru());
    // The pipes hold the whole picture, which would settle the shape if it were read. The plain
    // file stops one byte short of the 48-byte header.
    files.files[c.beside] =
        c.pipe ? ambiguous_koru() : Bytes(ambiguous_koru().begin(), ambiguous_koru().begin() + 47);
    if (c.pipe) files.special.insert(c.beside);
    const auto document = PictureDocument::open(files, "AMB.DAT");
    EXPECT_GT(document->shape_choices().size(), size_t{1});
    EXPECT_NE(document->problem().find("Choose one"), std::string::npos) << document->problem();
    if (c.pipe) {
      // The .DAT itself is opened, so only the openings of the file beside it are counted.
      EXPECT_EQ(std::count(files.opened.begin(), files.opened.end(), c.beside), 0);
    }
  }
}

TEST(Shapes, TheFactsOfADatWhoseShapeIsNotChosenSaySoWithItsFits) {
  FakeFileSystem files;
  files.files["AMB.DAT"] = dat_of(ambiguous_koru());
  const auto document = PictureDocument::open(files, "AMB.DAT");
  // The number is taken from the document, so the text must agree with info() whatever the count
  // is.
  const std::string fits = std::to_string(document->info().dat_fits) + " shapes fit";
  EXPECT_NE(document->facts().find("its shape is not chosen: " + fits), std::string::npos)
      << document->facts();
  // Until a shape is chosen the page's size is not known, so the facts must not give one.
  EXPECT_EQ(document->facts().find("page of"), std::string::npos) << document->facts();
}

TEST(Saving, TheDatIsTheLibrarysBytesPutInPlaceOnlyWhole) {
  const Bytes koru = sample_picture(true, 3, 7, 2);
  FakeFileSystem files;
  files.files["PIC.KRU"] = koru;
  const auto document = PictureDocument::open(files, "PIC.KRU");
  std::vector<int> told;
  const SavedFile saved = document->save_dat(files, "PIC.DAT", [&](int page, int pages) {
    // Page and page count are packed into one number: page 1 of 2 gives 12 and page 2 of 2 gives
    // 22. The list thus checks the order, the total and that each page is told once.
    told.push_back(page * 10 + pages);
    // Returning true lets the save go on; false cancels it, as the next test does.
    return true;
  });
  ASSERT_TRUE(saved.ok) << saved.problem;
  EXPECT_EQ(files.files["PIC.DAT"], dat_of(koru));
  EXPECT_EQ(told, (std::vector<int>{12, 22}));
  EXPECT_EQ(files.live_temporaries(), 0);
}

TEST(Saving, AFailedOrCancelledSaveLeavesNothingAndSaysWhy) {
  const struct {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture and get the files
    // handed in.
    void (*arrange)(FakeFileSystem&);
    bool cancel;
    const char* problem;
  } cases[] = {
      {"no room to start", [](FakeFileSystem& f) { f.fail_create = true; }, false, "PIC.DAT: "},
      {"a write fails", [](FakeFileSystem& f) { f.failing_write = 1; }, false, "PIC.DAT: "},
      {"the commit fails", [](FakeFileSystem& f) { f.fail_commit = true; }, false, "PIC.DAT: "},
      {"cancelled", [](FakeFileSystem&) {}, true, "cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem files;
    files.files["PIC.KRU"] = sample_picture(true, 3, 7, 2);
    const auto document = PictureDocument::open(files, "PIC.KRU");
    // The fault is set only after the picture is open, so it strikes the save and nothing before
    // it.
    c.arrange(files);
    const SavedFile saved =
        document->save_dat(files, "PIC.DAT", [&](int, int) { return !c.cancel; });
    EXPECT_FALSE(saved.ok);
    // A cancelled save is not ok either; this flag is what tells the user's own choice from a
    // failure.
    EXPECT_EQ(saved.cancelled, c.cancel);
    EXPECT_NE(saved.problem.find(c.problem), std::string::npos) << saved.problem;
    // count() is used because files["PIC.DAT"] would itself add the entry being looked for.
    EXPECT_EQ(files.files.count("PIC.DAT"), size_t{0});
    EXPECT_EQ(files.live_temporaries(), 0);
  }
}

TEST(Saving, AReadFailureWhileSavingNamesThePictureAndLeavesNothing) {
  FakeFileSystem files;
  files.files["PIC.KRU"] = sample_picture(true, 3, 7, 2);
  const auto document = PictureDocument::open(files, "PIC.KRU");
  // Opening has already made some reads. Failing the one after them hits the first read of the
  // save, however many the opening needed.
  files.failing_read = files.reads + 1;
  const SavedFile saved = document->save_dat(files, "PIC.DAT");
  EXPECT_FALSE(saved.ok);
  EXPECT_FALSE(saved.cancelled);
  // The message names the picture being read, not the .DAT being written, so the user knows which
  // of the two files is at fault.
  EXPECT_NE(saved.problem.find("PIC.KRU: It cannot be read: Input/output error"), std::string::npos)
      << saved.problem;
  EXPECT_EQ(files.files.count("PIC.DAT"), size_t{0});
  EXPECT_EQ(files.live_temporaries(), 0);
}

TEST(Saving, OnlyAKoruPictureHasADat) {
  FakeFileSystem files;
  files.files["PIC.DAT"] = dat_of(sample_picture(true, 3, 7, 2));
  const auto document = PictureDocument::open(files, "PIC.DAT");
  EXPECT_FALSE(document->convertible());
  // A caller that does not ask convertible() first is still refused, and no target is started.
  EXPECT_FALSE(document->save_dat(files, "OUT.DAT").ok);
  EXPECT_EQ(files.targets_started, 0);
}

TEST(Saving, PagesAreNamedAsTorvanePngNamesThem) {
  // Only the picture's file name is kept from its path, with its ending, so PIC.KRU and PIC.DAT do
  // not get the same page names. The next line shows that a slash ending the folder is not
  // doubled.
  EXPECT_EQ(page_file_name("/out", "/pics/PIC.KRU", 2, 2), "/out/PIC.KRU-2.png");
  EXPECT_EQ(page_file_name("/out/", "PIC.DAT", 10, 12), "/out/PIC.DAT-10.png");
  // Zero-padded to the digits of the page count, as torvane-png pads them.
  EXPECT_EQ(page_file_name("out", "PIC.KRU", 3, 40), "out/PIC.KRU-03.png");
  // 32767 has five digits, so page 7 becomes 00007 and the files sort by name in page order.
  EXPECT_EQ(page_file_name("out", "PIC.KRU", 7, 32767), "out/PIC.KRU-00007.png");
}

}  // namespace
}  // namespace torvane::viewer
