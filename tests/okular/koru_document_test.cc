// Okular's generator, used as Okular uses it: through Okular's core
// library alone (Okular::Document), in a QApplication on the offscreen
// platform, with the generators taken from QT_PLUGIN_PATH only (this
// build's) and the MIME type from a MIME database of the tests' own. Every
// page that Okular is handed is compared pixel by pixel with what the
// built torvane-png draws of the same page at the same size.

#include <okular/core/document.h>
#include <okular/core/generator.h>
#include <okular/core/observer.h>
#include <okular/core/page.h>
#include <okular/core/settings_core.h>
#include <gtest/gtest.h>

#include <KPluginMetaData>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeDatabase>
#include <QPixmap>
#include <QSignalSpy>
#include <QString>
#include <QUrl>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/drawn_pages.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/qt_rgb.h"
#include "support/temp_dir.h"

// Okular's page painter is the one class that may look at a page's pixmap;
// the tests stand in for it, as the view that would paint the page.
class PagePainter {
 public:
  static const QPixmap* pixmap_of(const Okular::Page* page, Okular::DocumentObserver* observer,
                                  int width, int height) {
    return page->_o_nearestPixmap(observer, width, height);
  }
};

namespace torvane {

namespace {

const std::string kSamples = TORVANE_EXAMPLES;

QString qt_path(const std::string& path) { return QString::fromStdString(path); }

// One picture opened in Okular, with the observer that a view would be.
class OpenedDocument {
 public:
  // Opens `path` with the MIME type the MIME database gives it, or with
  // `mime_type` (a .DAT has none of its own).
  explicit OpenedDocument(const std::string& path, const QString& mime_type = {})
      : document_(std::make_unique<Okular::Document>(nullptr)),
        errors_(document_.get(), &Okular::Document::error) {
    document_->addObserver(&observer_);
    QMimeDatabase mime_database;
    const QMimeType mime = mime_type.isEmpty() ? mime_database.mimeTypeForFile(qt_path(path))
                                               : mime_database.mimeTypeForName(mime_type);
    result_ = document_->openDocument(qt_path(path), QUrl::fromLocalFile(qt_path(path)), mime);
  }
  ~OpenedDocument() {
    document_->closeDocument();
    document_->removeObserver(&observer_);
  }

  bool opened() const { return result_ == Okular::Document::OpenSuccess; }
  Okular::Document& document() { return *document_; }
  QString open_error() const { return document_->openError(); }
  // The last message the generator gave to show, as the view shows it.
  QString last_error() const {
    return errors_.isEmpty() ? QString() : errors_.last().at(0).toString();
  }

  // Page `page` (from 0) asked for at `width` x `height`, as the page view
  // asks (synchronously) or the thumbnails' sidebar (in the background,
  // waited for); nothing where none came.
  std::optional<QImage> page_image(int page, int width, int height, bool in_background = false) {
    Okular::PixmapRequest::PixmapRequestFeatures features = Okular::PixmapRequest::NoFeature;
    features.setFlag(Okular::PixmapRequest::Asynchronous, in_background);
    features.setFlag(Okular::PixmapRequest::Preload, in_background);
    document_->requestPixmaps(
        {new Okular::PixmapRequest(&observer_, page, width, height, 1.0, 1, features)});
    const Okular::Page* shown = document_->page(page);
    QElapsedTimer waited;
    waited.start();
    while (in_background && !shown->hasPixmap(&observer_, width, height) &&
           waited.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!shown->hasPixmap(&observer_, width, height)) return std::nullopt;
    const QPixmap* pixmap = PagePainter::pixmap_of(shown, &observer_, width, height);
    if (pixmap == nullptr || pixmap->isNull()) return std::nullopt;
    return pixmap->toImage();
  }

 private:
  std::unique_ptr<Okular::Document> document_;
  Okular::DocumentObserver observer_;
  QSignalSpy errors_;
  Okular::Document::OpenResult result_ = Okular::Document::OpenError;
};

// The pictures whose every page is compared, written into `dir`, with
// their pages.
struct Picture {
  std::string path;
  int pages;
};
std::vector<Picture> pictures_in(const TempDir& dir) {
  std::vector<Picture> pictures = {{kSamples + "/BARS3.KRU", 2}, {kSamples + "/BARS4.KRU", 2}};
  const struct {
    const char* name;
    Bytes bytes;
    int pages;
  } made[] = {
      {"THREE.KRU", sample_picture(false, 3, 7, 2), 2},  // bytes that all differ
      {"FOUR.KRU", sample_picture(true, 5, 9, 3), 3},
      {"TALL.KRU", sample_picture(true, 2, 40, 1), 1},  // taller than wide
  };
  for (const auto& picture : made) {
    write_file(dir.file(picture.name), picture.bytes);
    pictures.push_back({dir.file(picture.name), picture.pages});
  }
  return pictures;
}

TEST(OkularDocument, KoruPicturesAreOkularsDocumentsThroughThisGenerator) {
  OpenedDocument opened(kSamples + "/BARS4.KRU");
  EXPECT_TRUE(opened.document().supportedMimeTypes().contains(QStringLiteral("image/x-koru")));
  ASSERT_TRUE(opened.opened()) << opened.open_error().toStdString();
  // The plugin is known by its file name, as Okular 25.04 (Frameworks 6) wants it.
  EXPECT_EQ(opened.document().generatorInfo().pluginId(), QStringLiteral("okularGenerator_koru"));
}

TEST(OkularDocument, EveryPageIsAPageWithThePixelsOfTorvanePng) {
  TempDir dir;
  for (const Picture& picture : pictures_in(dir)) {
    SCOPED_TRACE(picture.path);
    OpenedDocument opened(picture.path);
    ASSERT_TRUE(opened.opened()) << opened.open_error().toStdString();
    ASSERT_EQ(opened.document().pages(), static_cast<unsigned>(picture.pages));
    for (int page = 0; page < picture.pages; ++page) {
      const Rgb expected = torvane_png_page(picture.path, page + 1);
      const Okular::Page* shown = opened.document().page(page);
      EXPECT_EQ(shown->width(), expected.width);
      EXPECT_EQ(shown->height(), expected.height);
      const std::optional<QImage> image = opened.page_image(page, expected.width, expected.height);
      ASSERT_TRUE(image) << "page " << page + 1;
      EXPECT_EQ(rgb_of(*image), expected) << "page " << page + 1;
    }
  }
}

TEST(OkularDocument, ThumbnailsAndZoomsAreDrawnAtTheSizeAskedFor) {
  TempDir dir;
  for (const Picture& picture : pictures_in(dir)) {
    SCOPED_TRACE(picture.path);
    OpenedDocument opened(picture.path);
    ASSERT_TRUE(opened.opened());
    const int last = picture.pages - 1;
    // Smaller, in the page's shape: torvane-png's --size averaging, in the
    // page view and in the sidebar's thumbnails alike.
    for (const int side : {1, 7, 50, 128}) {
      for (const bool in_background : {false, true}) {
        const Rgb expected = torvane_png_page(picture.path, last + 1, side);
        const std::optional<QImage> image =
            opened.page_image(last, expected.width, expected.height, in_background);
        ASSERT_TRUE(image) << side;
        EXPECT_EQ(rgb_of(*image), expected) << "--size " << side << (in_background ? " thumbnail" : "");
      }
    }
    // Larger: each pixel of the page, repeated, never smoothed.
    const Rgb full = torvane_png_page(picture.path, last + 1);
    for (const int factor : {2, 3}) {
      const std::optional<QImage> image =
          opened.page_image(last, full.width * factor, full.height * factor);
      ASSERT_TRUE(image) << factor;
      Rgb expected{full.width * factor, full.height * factor, {}};
      for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
          const auto at = static_cast<size_t>(3 * ((y / factor) * full.width + x / factor));
          expected.pixels.insert(expected.pixels.end(), full.pixels.begin() + long(at),
                                 full.pixels.begin() + long(at + 3));
        }
      }
      EXPECT_EQ(rgb_of(*image), expected) << "x" << factor;
    }
    // Another shape: exactly the size asked for.
    for (const QSize asked : {QSize(20, 3), QSize(3, 20), QSize(full.width * 2, full.height)}) {
      const std::optional<QImage> image = opened.page_image(last, asked.width(), asked.height());
      ASSERT_TRUE(image);
      EXPECT_EQ(image->size(), asked);
    }
  }
}

// The facts that Okular's properties dialog lists, by their keys.
QString fact(OpenedDocument& opened, const QString& key) {
  return opened.document().documentInfo().get(key);
}

TEST(OkularDocument, ThePicturesFactsAreInTheDocumentsProperties) {
  TempDir dir;
  write_file(dir.file("BARS3.KRU"), read_file(kSamples + "/BARS3.KRU"));
  const BinaryRun converted = run_binary(dir.path(), {"BARS3"}, {.capture_errors = true});
  ASSERT_EQ(converted.status, 0) << converted.errors;
  const struct {
    std::string path;
    QString mime_type;
    const char* kind;
    const char* colours;
    const char* page_size;
    const char* shape;
  } cases[] = {
      {kSamples + "/BARS4.KRU", {}, "KORU picture", "4 planes, 16 colours",
       "320 x 200 pixels (40 bytes a row of a plane)", ""},
      {dir.file("BARS3.KRU"), {}, "KORU picture", "3 planes, 8 colours",
       "320 x 200 pixels (40 bytes a row of a plane)", ""},
      {dir.file("BARS3.DAT"), QStringLiteral("image/x-koru"), ".DAT picture (torvane's output)",
       "black ink on white", "320 x 200 pixels (40 bytes a row of a plane)",
       "2 pages of 200 rows of 40 bytes, the only shape that fits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    OpenedDocument opened(c.path, c.mime_type);
    ASSERT_TRUE(opened.opened()) << opened.open_error().toStdString();
    EXPECT_EQ(fact(opened, QStringLiteral("kind")), QString::fromUtf8(c.kind));
    EXPECT_EQ(fact(opened, QStringLiteral("colours")), QString::fromUtf8(c.colours));
    EXPECT_EQ(fact(opened, QStringLiteral("page-size")), QString::fromUtf8(c.page_size));
    EXPECT_EQ(fact(opened, QStringLiteral("shape")), QString::fromUtf8(c.shape));
    EXPECT_EQ(fact(opened, QStringLiteral("pages")), QStringLiteral("2"));
    const Okular::DocumentInfo info = opened.document().documentInfo();
    EXPECT_EQ(info.getKeyTitle(QStringLiteral("kind")), QStringLiteral("Kind"));
    EXPECT_EQ(info.get(Okular::DocumentInfo::MimeType),
              c.mime_type.isEmpty() ? QStringLiteral("image/x-koru") : QString());
  }
}

// Japanese where the user's locale is, from the generator's own
// catalogue (the build's, through TORVANE_LOCALEDIR): a Japanese UTF-8
// locale is made for the test in a LOCPATH of its own.
TEST(OkularDocument, ThePropertiesAndProblemsAreInTheUsersLanguage) {
  TempDir dir;
  const std::string locales = dir.file("locales");
  const std::string make_locale =
      "localedef -i ja_JP -f UTF-8 '" + locales + "/ja_JP.UTF-8' >/dev/null 2>&1";
  mkdir(locales.c_str(), 0700);
  if (std::system(make_locale.c_str()) != 0 && !std::ifstream(locales + "/ja_JP.UTF-8/LC_CTYPE"))
    GTEST_SKIP() << "localedef cannot make ja_JP.UTF-8 (Debian package locales)";
  setenv("LOCPATH", locales.c_str(), 1);
  setenv("LANGUAGE", "ja", 1);
  ASSERT_NE(setlocale(LC_ALL, "ja_JP.UTF-8"), nullptr);
  write_file(dir.file("EMPTY.KRU"), koru_header({.kind = 0x25, .row_bytes = 4, .rows = 4}));
  QString kind, colours, problem;
  {
    OpenedDocument opened(kSamples + "/BARS4.KRU");
    EXPECT_TRUE(opened.opened());
    kind = fact(opened, QStringLiteral("kind"));
    colours = fact(opened, QStringLiteral("colours"));
    OpenedDocument empty(dir.file("EMPTY.KRU"));
    EXPECT_FALSE(empty.opened());
    problem = empty.open_error();
  }
  setlocale(LC_ALL, "C");
  unsetenv("LANGUAGE");
  unsetenv("LOCPATH");
  EXPECT_EQ(kind, QStringLiteral("KORU 画像"));
  EXPECT_EQ(colours, QStringLiteral("4 プレーン（16 色）"));
  EXPECT_FALSE(problem.isEmpty());
  EXPECT_FALSE(problem.contains(QStringLiteral("no pages"))) << problem.toStdString();
}

TEST(OkularDocument, ADatOpensWhereItsShapeIsSettled) {
  TempDir dir;
  write_file(dir.file("BARS4.KRU"), read_file(kSamples + "/BARS4.KRU"));
  // One page of 257 rows of one byte, whose size fits 257 pages of one row too.
  Bytes tall = koru_header({.kind = 0x20, .row_bytes = 1, .rows = 257, .pages = 1,
                            .page_stride = 3 * 257 + 4, .table_start = 48, .table_end = 48});
  for (int at = 0; at < 4 + 3 * 257; ++at) tall.push_back(static_cast<uint8_t>(at * 37 + 1));
  write_file(dir.file("TALL.KRU"), tall);
  for (const char* name : {"BARS4", "TALL"}) {
    const BinaryRun run = run_binary(dir.path(), {name}, {.capture_errors = true});
    ASSERT_EQ(run.status, 0) << run.errors;
  }
  // A .DAT has no MIME type: it is opened as the generator's own.
  const QString koru = QStringLiteral("image/x-koru");
  for (const char* name : {"BARS4.DAT", "TALL.DAT"}) {
    SCOPED_TRACE(name);
    OpenedDocument opened(dir.file(name), koru);
    ASSERT_TRUE(opened.opened()) << opened.open_error().toStdString();
    for (unsigned page = 0; page < opened.document().pages(); ++page) {
      const Rgb expected = torvane_png_page(dir.file(name), int(page) + 1);
      const std::optional<QImage> image = opened.page_image(int(page), expected.width, expected.height);
      ASSERT_TRUE(image);
      EXPECT_EQ(rgb_of(*image), expected) << "page " << page + 1;
    }
  }
  // Without the KORU picture beside it, its shape is left open, and Okular
  // is told the shapes that fit, as torvane-png tells them.
  ASSERT_EQ(std::remove(dir.file("TALL.KRU").c_str()), 0);
  OpenedDocument alone(dir.file("TALL.DAT"), koru);
  EXPECT_FALSE(alone.opened());
  EXPECT_TRUE(alone.open_error().contains(QStringLiteral("1x257x1"))) << alone.open_error().toStdString();
}

// torvane-png's message of `path`'s problem.
std::string torvane_png_problem(const std::string& path) {
  const BinaryRun run = run_binary(".", {"--format", "pnm", "-o", "-", path},
                                   {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
  EXPECT_NE(run.status, 0);
  return run.errors;
}

TEST(OkularDocument, BrokenPicturesAreRefusedWithTorvanePngsWords) {
  TempDir dir;
  const Bytes whole = read_file(kSamples + "/BARS4.KRU");
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a header of no pages", koru_header({.kind = 0x25, .row_bytes = 4, .rows = 4})},
      {"pages of no rows", koru_header({.kind = 0x25, .row_bytes = 4, .pages = 1})},
      {"a header cut short", Bytes(whole.begin(), whole.begin() + 30)},
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.what);
    const std::string path = dir.file("BROKEN.KRU");
    write_file(path, broken.bytes);
    OpenedDocument opened(path, QStringLiteral("image/x-koru"));
    EXPECT_FALSE(opened.opened());
    const std::string said = opened.open_error().toStdString();
    EXPECT_FALSE(said.empty());
    EXPECT_NE(torvane_png_problem(path).find(said), std::string::npos) << said;
  }
}

// A header of 48 bytes declaring pages of 32767 rows of 32767 bytes a
// plane, 262136 x 32767 pixels each, that the file does not hold.
Bytes bomb(int pages) {
  return koru_header({.kind = 0x25, .row_bytes = 32767, .rows = 32767, .pages = pages,
                      .page_stride = 0, .table_start = 48, .table_end = -4});
}

TEST(OkularDocument, ABombIsRefusedAtFullSizeAndThumbnailedAtTheCostOfItsFile) {
  TempDir dir;
  write_file(dir.file("BOMB.KRU"), bomb(1));
  OpenedDocument opened(dir.file("BOMB.KRU"));
  ASSERT_TRUE(opened.opened()) << opened.open_error().toStdString();
  EXPECT_EQ(opened.document().page(0)->width(), 262136);
  EXPECT_EQ(opened.document().page(0)->height(), 32767);
  // Okular drops a request of over 100 screens of pixels itself, unless
  // told to be greedy with memory: then every request reaches the
  // generator. Full size, and just over the limit, are over the pixel limit
  // of every front end: no image is made, and Okular is told why.
  Okular::SettingsCore::setMemoryLevel(Okular::SettingsCore::EnumMemoryLevel::Greedy);
  for (const QSize asked : {QSize(262136, 32767), QSize(16384, 8193)}) {
    EXPECT_FALSE(opened.page_image(0, asked.width(), asked.height()));
    EXPECT_TRUE(opened.last_error().contains(QStringLiteral("134217728")))
        << opened.last_error().toStdString();
  }
  Okular::SettingsCore::setMemoryLevel(Okular::SettingsCore::EnumMemoryLevel::Normal);
  // A page view's width of it, and a thumbnail, are drawn from what the file holds.
  QElapsedTimer took;
  took.start();
  for (const int side : {1920, 128}) {
    const Rgb expected = torvane_png_page(dir.file("BOMB.KRU"), 1, side);
    const std::optional<QImage> image = opened.page_image(0, expected.width, expected.height);
    ASSERT_TRUE(image) << side;
    EXPECT_EQ(rgb_of(*image), expected) << side;
  }
  EXPECT_LT(took.elapsed(), 20000);
}

// The most pages a header can claim, 32767, all of them the same bytes
// (a page stride of 0): every one a page of the document, at a small cost.
TEST(OkularDocument, TheMostPagesAHeaderCanClaimAreAllPages) {
  TempDir dir;
  Bytes picture = koru_header({.kind = 0x20, .row_bytes = 1, .rows = 2, .pages = 32767,
                               .page_stride = 0, .table_start = 48, .table_end = 48});
  for (int at = 0; at < 4 + 3 * 2; ++at) picture.push_back(static_cast<uint8_t>(0x5A + at * 29));
  write_file(dir.file("MANY.KRU"), picture);
  QElapsedTimer took;
  took.start();
  OpenedDocument opened(dir.file("MANY.KRU"));
  ASSERT_TRUE(opened.opened()) << opened.open_error().toStdString();
  ASSERT_EQ(opened.document().pages(), 32767u);
  const std::optional<QImage> last = opened.page_image(32766, 8, 2);
  ASSERT_TRUE(last);
  EXPECT_EQ(rgb_of(*last), torvane_png_page(dir.file("MANY.KRU"), 32767));
  EXPECT_LT(took.elapsed(), 20000);
}

TEST(OkularDocument, APagePastTheEndOfTheFileIsPlainPaperAndSaysSo) {
  TempDir dir;
  // Two pages of four rows of four bytes a plane, the second wholly past
  // the end of a file that holds the first.
  Bytes picture = koru_header({.kind = 0x25, .row_bytes = 4, .rows = 4, .pages = 2,
                               .page_stride = 9000, .table_start = 48, .table_end = 48});
  for (int at = 0; at < 4 + 4 * 4 * 4; ++at) picture.push_back(static_cast<uint8_t>(at * 53));
  write_file(dir.file("CUT.KRU"), picture);
  OpenedDocument opened(dir.file("CUT.KRU"));
  ASSERT_TRUE(opened.opened()) << opened.open_error().toStdString();
  ASSERT_EQ(opened.document().pages(), 2u);
  const std::optional<QImage> first = opened.page_image(0, 32, 4);
  ASSERT_TRUE(first);
  EXPECT_EQ(rgb_of(*first), torvane_png_page(dir.file("CUT.KRU"), 1));
  const std::optional<QImage> second = opened.page_image(1, 32, 4);
  ASSERT_TRUE(second);
  QImage paper(32, 4, QImage::Format_RGB888);
  paper.fill(Qt::white);
  EXPECT_EQ(rgb_of(*second), rgb_of(paper));
  EXPECT_TRUE(opened.last_error().contains(QStringLiteral("page 2")))
      << opened.last_error().toStdString();
}

}  // namespace

}  // namespace torvane

// Qt's offscreen platform and KDE's frameworks keep objects to the end of
// the process and never free them; under LeakSanitizer those are theirs,
// not the generator's, so they are set aside by module. Only a sanitized
// build calls this.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt5Gui.so\nleak:libQt6Gui.so\nleak:libQt5Core.so\nleak:libQt6Core.so\n"
         "leak:libqoffscreen.so\nleak:libOkular5Core.so\nleak:libOkular6Core.so\n"
         "leak:libKF5\nleak:libKF6\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Offscreen also where ctest lists the tests, without the tests' environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A home of the tests' own, where Okular keeps what it remembers of each
  // document, and a MIME database there that knows KORU pictures.
  torvane::TempDir home;
  const std::string data = home.file("data");
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    setenv(variable, home.file(variable).c_str(), 1);
  mkdir(home.file("XDG_RUNTIME_DIR").c_str(), 0700);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  const std::string packages = data + "/mime/packages";
  const std::string make_database = "mkdir -p '" + packages + "' && cp '" TORVANE_SHARE
                                    "/mime/packages/torvane.xml' '" + packages +
                                    "/' && update-mime-database '" + data + "/mime'";
  if (std::system(make_database.c_str()) != 0) {
    std::fprintf(stderr, "the tests' MIME database could not be made\n");
    return 1;
  }
  // The build's catalogues, which the generator binds its text domain to.
  setenv("TORVANE_LOCALEDIR", TORVANE_BUILD_LOCALEDIR, 0);
  QApplication application(argc, argv);
  // The build's generators alone, once the platform plugin is loaded.
  const char* plugins = std::getenv("QT_PLUGIN_PATH");
  if (plugins != nullptr) QCoreApplication::setLibraryPaths({QString::fromLocal8Bit(plugins)});
  Okular::SettingsCore::instance(QStringLiteral("torvane-okular-tests"));
  return RUN_ALL_TESTS();
}
