// libFuzzer harness for the Qt image-format plugin, as a Qt program drives
// it through QImageReader: the input is one file, read by KoruHandler
// twice, from a QBuffer (random access, read where the library asks) and
// from a sequential device that hands the bytes over a few at a time, as a
// pipe does (held in memory whole). Each run asks canRead, imageCount and
// the size, then steps through every page with jumpToNextImage and reads
// the pages' images, at full size or at a scaled size that the input's
// last byte picks. It checks that both devices give the same answers and
// the same images (canRead by content only where the pipe's first read
// held the mark it looks at); that an image has the size asked for; that a page at
// full size has the library's own pixels; and that the pages end where
// imageCount says.
//
// The images are read under a small allocation limit, a budget of pixels
// for the whole input and of 32 pages; past those the pages are only
// stepped through, and the last one sized: a picture of 32767 pages costs
// a step for each, not the drawing of each.

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "qt/koru_handler.h"
#include "qt/koru_plugin.h"

namespace torvane {
namespace {

constexpr int kAllocationLimitMegabytes = 16;
constexpr int64_t kPixelBudget = int64_t{1} << 22;
constexpr int kMostPagesRead = 32;
// The bytes that the handler's look by content reads (KoruHandler::looks_like_koru).
constexpr qint64 kMarkBytes = 24;

// A pipe's bytes: sequential, each read handing over at most `chunk` bytes.
class SequentialDevice : public QIODevice {
 public:
  SequentialDevice(const QByteArray& bytes, qint64 chunk) : bytes_(bytes), chunk_(chunk) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return bytes_.size() - at_ + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 most) override {
    const qint64 count = std::min({most, chunk_, qint64{bytes_.size()} - at_});
    if (count <= 0) return at_ >= bytes_.size() ? -1 : 0;
    std::memcpy(data, bytes_.constData() + at_, static_cast<size_t>(count));
    at_ += count;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 chunk_;
  qint64 at_ = 0;
};

struct Page {
  int number = 0;  // from 0
  QSize size;      // as option(Size) tells it
  bool read = false;
  bool scaled = false;
  QImage image;
};

struct Answers {
  bool can_read = false;
  int count = 0;
  QSize size;
  std::vector<Page> pages;
};

// The size asked for, from the page's own: none, a third of it (the shape
// kept, as a viewer's thumbnail asks), another shape, or a little larger.
QSize scaled_size_for(QSize full, int mode) {
  if (!full.isValid() || full.isEmpty()) return {};
  switch (mode) {
    case 1:
      return QSize(std::max(1, full.width() / 3), std::max(1, full.height() / 3));
    case 2:
      return QSize(std::max(1, full.width() / 5 + 7), std::max(1, full.height() / 2 + 1));
    case 3:
      if (int64_t{full.width() + 3} * (full.height() + 3) > kPixelBudget) return {};
      return QSize(full.width() + 3, full.height() + 3);
    default:
      return {};
  }
}

Answers read_all(QIODevice* device, const QByteArray& format, int mode) {
  KoruHandler handler;
  handler.setDevice(device);
  handler.setFormat(format);
  Answers answers;
  answers.can_read = handler.canRead();
  answers.count = handler.imageCount();
  const QVariant size = handler.option(QImageIOHandler::Size);
  answers.size = size.toSize();
  if (answers.count > 0 && !size.isValid()) fail("pages without a size");
  if (answers.count > 0 && handler.currentImageNumber() != 0) fail("not at page 1 to start");

  int64_t pixels_left = kPixelBudget;
  for (int page = 0; page < answers.count; ++page) {
    if (page > 0 && !handler.jumpToNextImage()) fail("a page that imageCount lists is not reached");
    if (handler.currentImageNumber() != page) fail("jumpToNextImage went elsewhere");
    // Past the pages read, only the last is sized: stepping is what is
    // left to fuzz there, and sizing 32767 pages twice would be most of a run.
    Page result;
    if (page >= kMostPagesRead && page + 1 < answers.count) continue;
    const QSize full = handler.option(QImageIOHandler::Size).toSize();
    result.number = page;
    result.size = full;
    const QSize scaled = scaled_size_for(full, mode);
    const QSize drawn = scaled.isValid() ? scaled : full;
    result.scaled = scaled.isValid();
    // A scaled page is drawn from the whole of it, so the page's own
    // pixels count, or the larger image asked for.
    const int64_t cost = std::max(int64_t{full.width()} * full.height(),
                                  int64_t{drawn.width()} * drawn.height());
    if (page < kMostPagesRead && cost <= pixels_left) {
      pixels_left -= cost;
      handler.setOption(QImageIOHandler::ScaledSize, scaled);
      result.read = handler.read(&result.image);
      if (result.read && result.image.size() != drawn) fail("an image of another size");
    }
    answers.pages.push_back(result);
  }
  if (handler.jumpToNextImage()) fail("a page past imageCount");
  if (answers.count > 0 && handler.jumpToImage(-1)) fail("a page before the first");
  return answers;
}

// `mark_seen`: the pipe's first read held the mark that canRead looks at
// by content; a pipe that has not yet handed it over cannot show it, and
// a handler made by name then opens the picture to answer.
void check_same(const Answers& random_access, const Answers& sequential, bool mark_seen,
                bool by_name) {
  if (mark_seen && random_access.can_read != sequential.can_read)
    fail("canRead differs by device");
  if (!mark_seen && sequential.can_read && !random_access.can_read)
    fail("canRead claims from a pipe what it does not from memory");
  if (!mark_seen && by_name && random_access.count > 0 && !sequential.can_read)
    fail("a picture with pages not taken by name from a pipe");
  if (random_access.count != sequential.count) fail("imageCount differs by device");
  if (random_access.size != sequential.size) fail("the size differs by device");
  for (size_t page = 0; page < random_access.pages.size(); ++page) {
    const Page& a = random_access.pages[page];
    const Page& b = sequential.pages[page];
    if (a.size != b.size) fail("a page's size differs by device");
    if (a.read != b.read || a.scaled != b.scaled) fail("a page read from one device only");
    if (a.read && a.image != b.image) fail("a page's image differs by device");
  }
}

// A page read at full size has the pixels that the library draws.
void check_pixels(const uint8_t* data, size_t size, const Answers& answers) {
  torvane_picture* picture = nullptr;
  torvane_open_memory(data, size, &picture);
  for (const Page& read : answers.pages) {
    if (!read.read || read.scaled) continue;
    const QImage image = read.image.convertToFormat(QImage::Format_RGB888);
    const auto row_size = static_cast<size_t>(image.width()) * 3;
    std::vector<uint8_t> rgb(row_size * static_cast<size_t>(image.height()));
    if (torvane_draw_page_rgb(picture, read.number + 1, 0, rgb.data(), row_size) !=
        TORVANE_OK)
      fail("a page that the handler read, which the library does not draw");
    for (int y = 0; y < image.height(); ++y) {
      if (std::memcmp(image.constScanLine(y), rgb.data() + static_cast<size_t>(y) * row_size,
                      row_size) != 0)
        fail("a page's pixels are not the library's");
    }
  }
  torvane_close(picture);
}

void ignore_messages(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace
}  // namespace torvane

using namespace torvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool set_up = [] {
    // The warnings are still worded, for their code to run, but not shown.
    qInstallMessageHandler(ignore_messages);
    QImageReader::setAllocationLimit(kAllocationLimitMegabytes);
    return true;
  }();
  static_cast<void>(set_up);

  // The format that the reader was made for and the size asked for, from
  // the last byte, which stays part of the file.
  const uint8_t last = size > 0 ? data[size - 1] : 0;
  static const char* const kFormats[] = {"koru", "kru", "dat", ""};
  const QByteArray format = kFormats[last & 3];
  const int mode = (last >> 2) & 3;
  const qint64 chunk = 1 + (last >> 4) * 97;

  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                   static_cast<qsizetype>(size));
  QByteArray held = bytes;  // QBuffer wants bytes it may detach
  QBuffer buffer(&held);
  buffer.open(QIODevice::ReadOnly);
  const Answers random_access = read_all(&buffer, format, mode);
  SequentialDevice pipe(bytes, chunk);
  const Answers sequential = read_all(&pipe, format, mode);
  const bool by_name = format == "koru" || format == "dat";
  check_same(random_access, sequential, chunk >= kMarkBytes, by_name);
  if (random_access.count > 0) check_pixels(data, size, random_access);

  // The plugin's look at the device leaves it where it was.
  KoruPlugin plugin;
  buffer.seek(0);
  const bool claimed = plugin.capabilities(&buffer, format).testFlag(QImageIOPlugin::CanRead);
  if (buffer.pos() != 0) fail("the plugin's look moved the device");
  if (claimed && format != "koru" && !random_access.can_read) fail("claimed, and then not read");
  return 0;
}
