// The Qt plugin, used as Qt programs use it: through QImageReader alone,
// in a QGuiApplication on the offscreen platform, with the plugins taken
// from QT_PLUGIN_PATH only (this build's), so that an installed copy
// cannot stand in. Every image is compared pixel by pixel with what the
// built torvane-png draws of the same page at the same size.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMovie>
#include <QProcess>
#include <QSize>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "support/drawn_pages.h"
#include "support/qt_rgb.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace torvane {

namespace {

const std::string kSamples = TORVANE_EXAMPLES;

QString qt_path(const std::string& path) { return QString::fromStdString(path); }

// The pictures whose every page is compared, written into `dir`.
std::vector<std::string> pictures_in(const TempDir& dir) {
  std::vector<std::string> paths = {kSamples + "/BARS3.KRU", kSamples + "/BARS4.KRU"};
  const struct {
    const char* name;
    Bytes bytes;
  } made[] = {
      {"THREE.KRU", sample_picture(false, 3, 7, 2)},  // bytes that all differ
      {"FOUR.KRU", sample_picture(true, 5, 9, 3)},
      {"TALL.KRU", sample_picture(true, 2, 40, 1)},  // taller than wide
  };
  for (const auto& picture : made) {
    write_file(dir.file(picture.name), picture.bytes);
    paths.push_back(dir.file(picture.name));
  }
  return paths;
}

TEST(QtReader, ListsTheKoruFormatAndItsMimeType) {
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-koru"));
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("koru"));
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("kru"));
  // A .DAT has no mark of its own: it is never offered as a format.
  EXPECT_FALSE(QImageReader::supportedImageFormats().contains("dat"));
  EXPECT_TRUE(QImageReader::imageFormatsForMimeType("image/x-koru").contains("koru"));
  EXPECT_FALSE(QImageWriter::supportedImageFormats().contains("koru"));
}

TEST(QtReader, EveryPageHasThePixelsOfTorvanePng) {
  TempDir dir;
  for (const std::string& path : pictures_in(dir)) {
    SCOPED_TRACE(path);
    QImageReader reader(qt_path(path));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_EQ(reader.format(), "koru");
    const int pages = reader.imageCount();
    ASSERT_GE(pages, 1);
    for (int page = 0; page < pages; ++page) {
      ASSERT_TRUE(page == 0 || reader.jumpToNextImage());
      EXPECT_EQ(reader.currentImageNumber(), page);
      QImage image;
      ASSERT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
      EXPECT_EQ(rgb_of(image), torvane_png_page(path, page + 1)) << "page " << page + 1;
    }
    EXPECT_FALSE(reader.jumpToNextImage());
    // Back to any page.
    ASSERT_TRUE(reader.jumpToImage(0));
    EXPECT_EQ(rgb_of(reader.read()), torvane_png_page(path, 1));
    EXPECT_FALSE(reader.jumpToImage(pages));
    EXPECT_FALSE(reader.jumpToImage(-1));
  }
}

// A pipe: bytes that come once, in order, with no seeking and no size, at
// most `piece` of them a read, as a slow writer hands them over.
class Pipe : public QIODevice {
 public:
  explicit Pipe(QByteArray bytes, qint64 piece = std::numeric_limits<qint64>::max())
      : bytes_(std::move(bytes)), piece_(piece) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return bytes_.size() - taken_ + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* into, qint64 most) override {
    const qint64 count = std::min<qint64>({most, piece_, bytes_.size() - taken_});
    std::copy_n(bytes_.constData() + taken_, count, into);
    taken_ += count;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 piece_;
  qint64 taken_ = 0;
};

TEST(QtReader, ReadsFromMemoryAndFromSequentialDevices) {
  const std::string path = kSamples + "/BARS4.KRU";
  QFile file(qt_path(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray bytes = file.readAll();
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  QImageReader from_memory(&buffer);
  ASSERT_TRUE(from_memory.jumpToImage(1));
  EXPECT_EQ(rgb_of(from_memory.read()), torvane_png_page(path, 2));

  Pipe pipe(bytes);
  QImageReader from_pipe(&pipe);
  EXPECT_EQ(from_pipe.imageCount(), 2);
  EXPECT_EQ(rgb_of(from_pipe.read()), torvane_png_page(path, 1));
}

// Asked for by name, a KORU picture is taken from a pipe that hands over a
// few bytes at a time, although its mark was not all there to look at.
TEST(QtReader, ReadsByNameFromAPipeOfFewBytesAtATime) {
  const std::string path = kSamples + "/BARS3.KRU";
  QFile file(qt_path(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  Pipe pipe(file.readAll(), 5);
  QImageReader reader(&pipe, "koru");
  EXPECT_TRUE(reader.canRead()) << reader.errorString().toStdString();
  EXPECT_EQ(reader.imageCount(), 2);
  EXPECT_EQ(rgb_of(reader.read()), torvane_png_page(path, 1));
}

TEST(QtReader, SizeIsToldAndScaledReadsAreTorvanePngsSize) {
  TempDir dir;
  for (const std::string& path : pictures_in(dir)) {
    SCOPED_TRACE(path);
    const Rgb full = torvane_png_page(path, 1);
    EXPECT_EQ(QImageReader(qt_path(path)).size(), QSize(full.width, full.height));
    for (const int side : {1, 7, 50, 128}) {
      const Rgb expected = torvane_png_page(path, 1, side);
      QImageReader reader(qt_path(path));
      reader.setScaledSize(QSize(expected.width, expected.height));
      QImage image;
      ASSERT_TRUE(reader.read(&image)) << side << ": " << reader.errorString().toStdString();
      EXPECT_EQ(rgb_of(image), expected) << "--size " << side;
    }
    // A viewer's own rounding of the page's shape, and another shape: the
    // size asked for, exactly.
    for (const QSize asked : {QSize(full.width, full.height).scaled(33, 33, Qt::KeepAspectRatio),
                              QSize(20, 3), QSize(3, 20), QSize(full.width * 2, full.height)}) {
      QImageReader reader(qt_path(path));
      reader.setScaledSize(asked);
      const QImage image = reader.read();
      EXPECT_EQ(image.size(), asked) << reader.errorString().toStdString();
    }
  }
}

// A header of 48 bytes declaring one page of 32767 rows of 32767 bytes a
// plane: 262136 x 32767 pixels that the file does not hold.
Bytes bomb() { return bomb_header(); }

TEST(QtReader, ABombIsToldItsSizeRefusedAtFullSizeAndThumbnailedCheaply) {
  TempDir dir;
  write_file(dir.file("BOMB.KRU"), bomb());
  const QString path = qt_path(dir.file("BOMB.KRU"));
  EXPECT_EQ(QImageReader(path).size(), QSize(262136, 32767));
  QImageReader full(path);
  EXPECT_TRUE(full.canRead());
  EXPECT_TRUE(full.read().isNull());
  const Rgb expected = torvane_png_page(dir.file("BOMB.KRU"), 1, 128);
  QImageReader thumbnail(path);
  thumbnail.setScaledSize(QSize(expected.width, expected.height));
  EXPECT_EQ(rgb_of(thumbnail.read()), expected);
}

// What is no KORU picture is never claimed, and what is one but broken
// fails to read, without a crash.
TEST(QtReader, JunkAndOtherFormatsAreNotClaimed) {
  TempDir dir;
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"an empty file", {}},
      {"text", bytes_of("# KORU notes: pictures from the club's PC-98, scanned in 1994\n")},
      {"text that names KORU at byte 2", bytes_of("# KORU pictures of the 1994 club meeting, "
                                                  "all of them scanned again\n")},
      {"the magic, cut short", Bytes{0x00, 0x00, 'K', 'O', 'R', 'U'}},
      {"zeros", Bytes(4096, 0)},
  };
  for (const auto& junk : cases) {
    SCOPED_TRACE(junk.what);
    write_file(dir.file("JUNK.KRU"), junk.bytes);
    QImageReader reader(qt_path(dir.file("JUNK.KRU")));
    EXPECT_FALSE(reader.canRead());
    EXPECT_NE(reader.format(), "koru");
    EXPECT_TRUE(reader.read().isNull());
  }
}

TEST(QtReader, APngNamedKruIsReadAsThePngItIs) {
  TempDir dir;
  QImage page = QImageReader(qt_path(kSamples + "/BARS4.KRU")).read();
  ASSERT_FALSE(page.isNull());
  ASSERT_TRUE(page.save(qt_path(dir.file("PNG.KRU")), "png"));
  QImageReader reader(qt_path(dir.file("PNG.KRU")));
  EXPECT_EQ(reader.format(), "png");
  EXPECT_EQ(rgb_of(reader.read()), rgb_of(page));
}

TEST(QtReader, BrokenPicturesFailWithoutACrash) {
  TempDir dir;
  const Bytes whole = read_file(kSamples + "/BARS4.KRU");
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a header of no pages", koru_header({.kind = 0x25, .row_bytes = 4, .rows = 4})},
      {"pages of no rows", koru_header({.kind = 0x25, .row_bytes = 4, .pages = 1})},
      {"a page wholly past the end", koru_header({.kind = 0x25,
                                                  .row_bytes = 4,
                                                  .rows = 4,
                                                  .pages = 1,
                                                  .page_stride = 9000,
                                                  .table_start = 48,
                                                  .table_end = 44})},
  };
  for (const auto& broken : cases) {
    SCOPED_TRACE(broken.what);
    write_file(dir.file("BROKEN.KRU"), broken.bytes);
    QImageReader reader(qt_path(dir.file("BROKEN.KRU")));
    EXPECT_TRUE(reader.read().isNull());
  }
  // Cut at every length: read or refused, and when read, what torvane-png
  // draws of the same bytes.
  for (size_t size = 0; size < whole.size(); size += size < 64 ? 1 : 97) {
    SCOPED_TRACE(size);
    write_file(dir.file("CUT.KRU"), Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
    QImageReader reader(qt_path(dir.file("CUT.KRU")));
    const QImage image = reader.read();
    if (!image.isNull()) {
      EXPECT_EQ(rgb_of(image), torvane_png_page(dir.file("CUT.KRU"), 1));
    }
  }
}

// A three-plane picture of `pages` pages of `rows` rows of `row_bytes`
// bytes, with a one-record table and plane bytes that differ everywhere.
Bytes koru_picture(int pages, int rows, int row_bytes) {
  const int page = 3 * rows * row_bytes;
  Bytes picture = koru_header({.kind = 0x20,
                               .row_bytes = row_bytes,
                               .rows = rows,
                               .pages = pages,
                               .page_stride = page + 4,
                               .table_start = 48,
                               .table_end = 56});
  picture.insert(picture.end(), {7, 0, 10, 0, 0xFF, 0xFF, 0, 0});  // (7, 10) and the end
  const int end = 56 + (page + 4) * (pages - 1) + 4 + page;
  for (int at = static_cast<int>(picture.size()); at < end; ++at)
    picture.push_back(static_cast<uint8_t>(at * 131 + at / 7));
  return picture;
}

// Every page of the .DAT at `path` read by its suffix, as torvane-png draws it.
void expect_dat_pages_are_torvane_pngs(const std::string& path, int pages) {
  SCOPED_TRACE(path);
  QImageReader reader(qt_path(path));
  ASSERT_TRUE(reader.canRead());
  ASSERT_EQ(reader.imageCount(), pages);
  for (int page = 0; page < pages; ++page) {
    ASSERT_TRUE(reader.jumpToImage(page));
    EXPECT_EQ(rgb_of(reader.read()), torvane_png_page(path, page + 1)) << "page " << page + 1;
  }
}

TEST(QtReader, ADatIsReadWhereItsShapeIsSettled) {
  TempDir dir;
  for (const char* name : {"BARS3", "BARS4"})
    write_file(dir.file(std::string(name) + ".KRU"), read_file(kSamples + "/" + name + ".KRU"));
  // 3 x 5 x 257, whose size fits 3 x 1285 x 1 and 771 x 5 x 1 as well.
  write_file(dir.file("PIC.KRU"), koru_picture(3, 5, 257));
  for (const char* name : {"BARS3", "BARS4", "PIC"}) {
    const BinaryRun run = run_binary(dir.path(), {name}, {.capture_errors = true});
    ASSERT_EQ(run.status, 0) << run.errors;
  }
  // The only shape that fits.
  expect_dat_pages_are_torvane_pngs(dir.file("BARS3.DAT"), 2);
  expect_dat_pages_are_torvane_pngs(dir.file("BARS4.DAT"), 2);
  // Settled by the KORU picture beside it, named in another case as on DOS media.
  ASSERT_EQ(rename(dir.file("PIC.KRU").c_str(), dir.file("pic.kru").c_str()), 0);
  expect_dat_pages_are_torvane_pngs(dir.file("PIC.DAT"), 3);
  // Alone: not taken by its suffix, and refused when asked for by name.
  ASSERT_EQ(rename(dir.file("pic.kru").c_str(), dir.file("away").c_str()), 0);
  EXPECT_FALSE(QImageReader(qt_path(dir.file("PIC.DAT"))).canRead());
  QImageReader by_name(qt_path(dir.file("PIC.DAT")), "koru");
  EXPECT_FALSE(by_name.canRead());
  EXPECT_TRUE(by_name.read().isNull());
  // By name from memory, where its shape is settled.
  QFile file(qt_path(dir.file("BARS4.DAT")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray bytes = file.readAll();
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  QImageReader from_memory(&buffer, "koru");
  EXPECT_EQ(rgb_of(from_memory.read()), torvane_png_page(dir.file("BARS4.DAT"), 1));
  // Never by content alone: under another name it is nobody's.
  write_file(dir.file("DATA.BIN"), read_file(dir.file("BARS3.DAT")));
  EXPECT_FALSE(QImageReader(qt_path(dir.file("DATA.BIN"))).canRead());
}

// The plugin's words, as it logs them for a read that fails: each warning
// of its category while one of these lives.
class PluginWords {
 public:
  PluginWords() {
    words().clear();
    previous_ = qInstallMessageHandler(&PluginWords::take);
  }
  ~PluginWords() { qInstallMessageHandler(previous_); }
  PluginWords(const PluginWords&) = delete;
  PluginWords& operator=(const PluginWords&) = delete;
  std::string last() const { return words().empty() ? "" : words().back(); }

 private:
  static std::vector<std::string>& words() {
    static std::vector<std::string> taken;
    return taken;
  }
  static void take(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category != nullptr && std::string(context.category) == "torvane.koru")
      words().push_back(message.toStdString());
  }
  QtMessageHandler previous_ = nullptr;
};

// Qt's idiom for a file of several images, which QMovie and many programs
// use: each read gives the next page, and canRead() turns false after the
// last; the pages are no animation; and any page may be jumped to again.
TEST(QtReader, EachReadGivesTheNextPageAndNoneAfterTheLast) {
  TempDir dir;
  for (const std::string& path : pictures_in(dir)) {
    SCOPED_TRACE(path);
    QImageReader reader(qt_path(path));
    const int pages = reader.imageCount();
    ASSERT_GE(pages, 1);
    EXPECT_EQ(reader.loopCount(), 0);
    EXPECT_EQ(reader.nextImageDelay(), 0);
    std::vector<Rgb> read;
    while (reader.canRead() && read.size() <= static_cast<size_t>(pages))
      read.push_back(rgb_of(reader.read()));
    ASSERT_EQ(read.size(), static_cast<size_t>(pages));
    for (int page = 0; page < pages; ++page)
      EXPECT_EQ(read[static_cast<size_t>(page)], torvane_png_page(path, page + 1)) << page + 1;
    EXPECT_FALSE(reader.canRead());
    EXPECT_TRUE(reader.read().isNull());
    ASSERT_TRUE(reader.jumpToImage(pages - 1));
    EXPECT_TRUE(reader.canRead());
    EXPECT_EQ(rgb_of(reader.read()), torvane_png_page(path, pages));
    EXPECT_FALSE(reader.canRead());
  }
}

// QMovie counts the pages as frames and shows each once, in order, then
// stops: no frame past the last, and no loop.
TEST(QtReader, QMovieShowsEachPageOnceAndStops) {
  const std::string path = kSamples + "/BARS4.KRU";
  QMovie movie(qt_path(path));
  ASSERT_TRUE(movie.isValid());
  EXPECT_EQ(movie.frameCount(), 2);
  EXPECT_EQ(movie.loopCount(), 0);
  std::vector<int> shown;
  std::vector<Rgb> images;
  QObject::connect(&movie, &QMovie::frameChanged, [&](int frame) {
    shown.push_back(frame);
    images.push_back(rgb_of(movie.currentImage()));
  });
  movie.start();
  const auto start = std::chrono::steady_clock::now();
  while (movie.state() != QMovie::NotRunning &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(movie.state(), QMovie::NotRunning);
  EXPECT_EQ(shown, (std::vector<int>{0, 1}));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0], torvane_png_page(path, 1));
  EXPECT_EQ(images[1], torvane_png_page(path, 2));
  ASSERT_TRUE(movie.jumpToFrame(1));
  EXPECT_EQ(rgb_of(movie.currentImage()), torvane_png_page(path, 2));
}

// A picture that starts further on in a device: read from where the device
// stood when it was handed over, each page where it lies from there.
TEST(QtReader, ADeviceIsReadFromWhereItStands) {
  const std::string path = kSamples + "/BARS4.KRU";
  QByteArray bytes(1000, 'x');
  QFile file(qt_path(path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  bytes += file.readAll();
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  ASSERT_TRUE(buffer.seek(1000));
  QImageReader reader(&buffer, "koru");
  EXPECT_EQ(reader.imageCount(), 2);
  EXPECT_EQ(reader.size(), QSize(320, 200));
  EXPECT_EQ(rgb_of(reader.read()), torvane_png_page(path, 1));
  ASSERT_TRUE(reader.jumpToImage(1));
  EXPECT_EQ(rgb_of(reader.read()), torvane_png_page(path, 2));
}

// The MIME type's rule, by content alone: "KORU" at byte 2, row_bytes, rows
// and pages none negative, and one of them under 2048 at least, that is
// with a high byte (15, 17 or 23) below 8.
TEST(QtReader, ClaimsByContentWhereOneFieldIsSmall) {
  struct Case {
    const char* what;
    uint8_t row_bytes_high, rows_high, pages_high;
    bool claimed;
  };
  const Case cases[] = {
      {"all three small", 0x00, 0x00, 0x00, true},
      {"row_bytes alone under 2048", 0x07, 0x7F, 0x7F, true},
      {"pages alone under 2048", 0x40, 0x7F, 0x07, true},
      {"none under 2048: 0x08", 0x08, 0x08, 0x08, false},
      {"none under 2048: 0x0f, as tabs and line ends are", 0x0F, 0x0A, 0x09, false},
      {"one negative", 0x00, 0x80, 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes header = koru_header({.row_bytes = 1, .rows = 1, .pages = 1});
    header[15] = c.row_bytes_high;
    header[17] = c.rows_high;
    header[23] = c.pages_high;
    QByteArray bytes(reinterpret_cast<const char*>(header.data()), static_cast<int>(header.size()));
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(QImageReader::imageFormat(&buffer) == "koru", c.claimed);
  }
}

// The words of a read that fails are the other front ends' words: the
// page's own size and the limit it is held to, which weighs what the file
// holds of the page; a text with "KORU" at byte 2 is no picture.
TEST(QtReader, AFailedReadSaysWhyInTheLibrarysWords) {
  TempDir dir;
  // 8192 x 8192 pixels declared by 2052 bytes.
  const Bytes tiny = tiny_file_of_a_huge_page();
  write_file(dir.file("TINY.KRU"), tiny);
  write_file(dir.file("NOTES.KRU"),
             bytes_of("# KORU notes: pictures from the club's PC-98, scanned in 1994\n"));
  // A .DAT of one page, one row, one byte in its header's low bytes and 257
  // bytes of pages, alone: 1x257x1, 257x1x1 and 1x1x257 fit.
  Bytes ambiguous = {1, 1, 1, 2, 0, 0, 0, 0, 0xFF, 0xFF};
  ambiguous.resize(ambiguous.size() + 257, 0x55);
  write_file(dir.file("ALONE.DAT"), ambiguous);
  const std::string limit = std::to_string((uint64_t{1} << 22) + 8 * kTinyFileHeldBytes);
  struct Case {
    const char* what;
    std::string path;
    QSize scaled;
    std::string said;
  };
  const Case cases[] = {
      {"a tiny file of a huge page", dir.file("TINY.KRU"), QSize(),
       "page 1 is 8192 x 8192 pixels, over the limit of " + limit},
      {"a scaled size over the limit", kSamples + "/BARS4.KRU", QSize(20000, 20000),
       "page 1 is 320 x 200 pixels: a scaled size of 20000 x 20000 is over the limit of "
       "134217728"},
      {"a text that says KORU", dir.file("NOTES.KRU"), QSize(), "not a KORU or .DAT picture"},
      {"a .DAT whose shape is not chosen", dir.file("ALONE.DAT"), QSize(),
       "several shapes fit this .DAT: 1x257x1, 257x1x1, 1x1x257"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginWords words;
    QImageReader reader(qt_path(c.path), "koru");
    if (c.scaled.isValid()) reader.setScaledSize(c.scaled);
    EXPECT_TRUE(reader.read().isNull());
    EXPECT_NE(words.last().find(": " + c.said), std::string::npos) << words.last();
  }
  // Its thumbnail costs what the file holds.
  QImageReader thumbnail(qt_path(dir.file("TINY.KRU")));
  thumbnail.setScaledSize(QSize(256, 256));
  EXPECT_EQ(rgb_of(thumbnail.read()), torvane_png_page(dir.file("TINY.KRU"), 1, 256));
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// A page within the library's limit but over Qt 6's allocation limit for
// one image is refused in words that name Qt's limit, not memory.
TEST(QtReader, APageOverQtsAllocationLimitSaysSo) {
  TempDir dir;
  const int rows = QImageReader::allocationLimit() * (1 << 20) / (8192 * 3) + 1;
  Bytes picture = koru_header({.row_bytes = 1024, .rows = rows, .pages = 1, .table_end = 48});
  picture.insert(picture.end(), {0xFF, 0xFF, 0, 0});
  picture.resize(picture.size() + size_t{3} * 1024 * static_cast<size_t>(rows), 0x5A);
  write_file(dir.file("LARGE.KRU"), picture);
  PluginWords words;
  QImageReader reader(qt_path(dir.file("LARGE.KRU")));
  EXPECT_TRUE(reader.read().isNull());
  EXPECT_NE(words.last().find("page 1 is 8192 x " + std::to_string(rows) +
                              " pixels, over Qt's allocation limit of " +
                              std::to_string(QImageReader::allocationLimit()) + " MB"),
            std::string::npos)
      << words.last();
}
#endif

// A process whose output stays open: what came is read once no more comes
// for a moment, and a stream of what is no picture is refused once its
// first bytes say so; neither waits for the writer to end. The bounds are
// generous: the writers go on for a minute.
TEST(QtReader, AStreamThatStaysOpenIsAnsweredSoon) {
  TempDir dir;
  const std::string path = kSamples + "/BARS4.KRU";
  const Bytes whole = read_file(path);
  write_file(dir.file("CUT.KRU"), Bytes(whole.begin(), whole.begin() + 3000));
  struct Case {
    const char* what;
    QString command;
    bool drawn;
  };
  const Case cases[] = {
      {"3000 bytes, then a writer that sleeps",
       QString("head -c 3000 '%1'; exec sleep 60").arg(qt_path(path)), true},
      {"zeros without end", QStringLiteral("exec cat /dev/zero"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QProcess writer;
    writer.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), c.command});
    ASSERT_TRUE(writer.waitForStarted());
    const auto start = std::chrono::steady_clock::now();
    QImageReader reader(&writer, "koru");
    const QImage image = reader.read();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    if (c.drawn) {
      EXPECT_EQ(rgb_of(image), torvane_png_page(dir.file("CUT.KRU"), 1));
    } else {
      EXPECT_TRUE(image.isNull());
    }
    writer.kill();  // the child this test started
    writer.waitForFinished();
  }
}

}  // namespace

}  // namespace torvane

// Qt's offscreen platform keeps its screen objects to the end of the
// process and never frees them; under LeakSanitizer those are Qt's, not
// the plugin's, so they are set aside by module. Only a sanitized build
// calls this.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt5Gui.so\nleak:libQt6Gui.so\nleak:libQt5Core.so\nleak:libQt6Core.so\n"
         "leak:libqoffscreen.so\n";
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Offscreen also where ctest lists the tests, without the tests' environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  // The build's plugins alone, once the platform plugin is loaded.
  const char* plugins = std::getenv("QT_PLUGIN_PATH");
  if (plugins != nullptr) QCoreApplication::setLibraryPaths({QString::fromLocal8Bit(plugins)});
  return RUN_ALL_TESTS();
}
