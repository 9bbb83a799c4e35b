#include "koru_handler.h"

#include <poll.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "messages/messages.h"

namespace torvane {

namespace {

Q_LOGGING_CATEGORY(koru_log, "torvane.koru")

// A sequential device (a pipe, a socket) is held in memory whole, since a
// picture's pages may lie anywhere in it; one larger than this is refused
// rather than read into memory. A file is read only where its pages are.
constexpr qint64 kMostSequentialBytes = qint64{256} << 20;

// The KORU header's bytes that the MIME type's magic looks at.
constexpr int kMagicBytes = 24;
constexpr int kMagicOffset = 2;  // "KORU"
// The high bytes of the signed little-endian row_bytes, rows and pages.
constexpr int kHighBytes[] = {15, 17, 23};
// The header that a .DAT's KORU picture settles its shape with, and a
// little over for a picture that is cut.
constexpr qint64 kKoruBesideBytes = 48;

// How long a sequential device may stay silent before what came is taken
// as all there is: a writer that holds its pipe open gets an answer soon,
// as Qt's own readers answer on a stream that is cut.
constexpr int kQuietMilliseconds = 1000;
// The first bytes that tell whether a picture can follow: a KORU header,
// or a .DAT's and the longest table it may have.
constexpr qint64 kProbedBytes = qint64{72} << 10;

// Waits up to `milliseconds` for bytes to read, or for the end; false where
// none came in that time.
bool wait_for_bytes(QIODevice* device, int milliseconds) {
  if (device->bytesAvailable() > 0) return true;
  // A file that is a pipe or a device: QFile's reads would block until
  // its buffer is full, so the descriptor is asked, and read, itself.
  if (auto* file = qobject_cast<QFileDevice*>(device); file != nullptr && file->handle() >= 0) {
    pollfd ready{file->handle(), POLLIN, 0};
    int polled = 0;
    do {
      polled = ::poll(&ready, 1, milliseconds);
    } while (polled < 0 && errno == EINTR);
    return polled > 0;  // readable, or ended (POLLHUP): a read says which
  }
  // A process, a socket: false at once where it has ended.
  return device->waitForReadyRead(milliseconds) || device->bytesAvailable() > 0;
}

// Reads what the device has now, up to `most` bytes, without waiting for
// more: 0 at its end, -1 where it failed.
qint64 read_available(QIODevice* device, char* into, qint64 most) {
  if (auto* file = qobject_cast<QFileDevice*>(device); file != nullptr && file->handle() >= 0) {
    // What QFile has buffered (the look at its first bytes) comes first.
    if (file->bytesAvailable() > 0) return file->read(into, std::min(most, file->bytesAvailable()));
    ssize_t got = 0;
    do {
      got = ::read(file->handle(), into, static_cast<size_t>(most));
    } while (got < 0 && errno == EINTR);
    return got;
  }
  return device->read(into, most);
}

std::string name_of(QIODevice* device) {
  if (auto* file = qobject_cast<QFile*>(device)) return file->fileName().toStdString();
  return "a KORU picture";
}

}  // namespace

// Reads the picture's bytes where the library asks for them, from a
// random-access device; 0, or an errno value.
int read_device_at(void* user, uint64_t offset, void* into, size_t count, size_t* got) {
  const auto& handler = *static_cast<const KoruHandler*>(user);
  QIODevice* device = handler.device();
  *got = 0;
  if (device == nullptr || !device->seek(handler.start_ + static_cast<qint64>(offset))) return EIO;
  while (*got < count) {
    const qint64 read =
        device->read(static_cast<char*>(into) + *got, static_cast<qint64>(count - *got));
    if (read < 0) return EIO;
    if (read == 0) break;
    *got += static_cast<size_t>(read);
  }
  return 0;
}

KoruHandler::~KoruHandler() { torvane_close(picture_); }

bool KoruHandler::looks_like_koru(QIODevice* device) {
  if (device == nullptr || !device->isReadable()) return false;
  const QByteArray head = device->peek(kMagicBytes);
  if (head.size() < kMagicBytes || head.mid(kMagicOffset, 4) != "KORU") return false;
  bool some_field_small = false;
  for (const int at : kHighBytes) {
    const auto high = static_cast<uint8_t>(head[at]);
    if (high >= 0x80) return false;  // negative
    if (high < 0x08) some_field_small = true;
  }
  return some_field_small;
}

bool KoruHandler::canRead() const {
  if (device() == nullptr) return false;
  // Each read gives the next page, and none is left after the last, so
  // that Qt's "while (reader.canRead()) reader.read()" ends.
  if (opened_ && status_ == TORVANE_OK && next_page() >= info_.pages) return false;
  if (looks_like_koru(device())) {
    setFormat("koru");
    return true;
  }
  // Asked for by name, the picture is opened: a .DAT has no mark, and a
  // pipe may not yet hold a KORU picture's first bytes when they are looked at.
  const QByteArray asked = format();
  return (asked == "dat" || asked == "koru") && open() &&
         (info_.kind == TORVANE_DAT || info_.kind == TORVANE_KORU);
}

bool KoruHandler::fail(const QString& why) const {
  problem_ = why;
  qCWarning(koru_log, "%s: %s", name_of(device()).c_str(), qUtf8Printable(why));
  return false;
}

bool KoruHandler::fail_with_status(torvane_status status) const {
  torvane_get_info(picture_, &info_);
  switch (status) {
    case TORVANE_ERR_NO_MEMORY:
      return fail(QStringLiteral("not enough memory to read the picture"));
    case TORVANE_ERR_PAGE_PAST_END:
      return fail(QString::fromStdString(page_past_end_text(page_ + 1)));
    case TORVANE_ERR_SHAPE_AMBIGUOUS:
    case TORVANE_ERR_SHAPE_UNMATCHED:
      return fail(QString::fromStdString(unchosen_shape_text(status, picture_)));
    default:
      return fail(QString::fromStdString(
          picture_problem_text(status, info_, torvane_error_number(picture_))));
  }
}

bool KoruHandler::open() const {
  if (!opened_) {
    opened_ = true;
    try {
      if (!open_picture()) status_ = status_ != TORVANE_OK ? status_ : TORVANE_ERR_READ;
    } catch (const std::exception& exception) {
      status_ = TORVANE_ERR_NO_MEMORY;
      fail(QString::fromUtf8(exception.what()));
    }
  }
  return status_ == TORVANE_OK;
}

// Reads a sequential device's bytes into bytes_, as they come: to its end,
// or until none has come for kQuietMilliseconds, or until its first bytes
// say that no picture can follow them. A pipe whose writer keeps it open,
// or a device without end, is thus never waited on for ever.
bool KoruHandler::read_sequential(QIODevice* device) const {
  // A probe of the library's, handed the first bytes only, says when they
  // are no picture; it keeps none of those it refuses.
  torvane_picture* probe = nullptr;
  torvane_open_incremental(1, &probe);
  qint64 probed = 0;
  bool refused = false;
  // A pipe may hand over a few bytes a read: each is read into one piece,
  // and only what came is kept.
  constexpr qint64 kPiece = qint64{1} << 20;
  std::vector<char> piece(static_cast<size_t>(kPiece));
  while (bytes_.size() <= kMostSequentialBytes && !refused) {
    if (!wait_for_bytes(device, kQuietMilliseconds)) break;
    const qint64 got = read_available(device, piece.data(), kPiece);
    if (got <= 0) break;  // the end, or a failure: what came is all there is
    bytes_.append(piece.data(), static_cast<decltype(bytes_.size())>(got));
    if (probe != nullptr && probed < kProbedBytes) {
      const qint64 part = std::min(got, kProbedBytes - probed);
      refused = torvane_append_bytes(probe, piece.data(), static_cast<size_t>(part)) ==
                TORVANE_ERR_NOT_A_PICTURE;
      probed += part;
    }
  }
  torvane_close(probe);
  if (bytes_.size() > kMostSequentialBytes) {
    return fail(QStringLiteral("over %1 bytes on a sequential device: read it from a file")
                    .arg(kMostSequentialBytes));
  }
  return true;
}

bool KoruHandler::open_picture() const {
  QIODevice* device = this->device();
  if (device == nullptr || !device->isReadable()) return fail(QStringLiteral("nothing to read"));
  // Either open's status is the picture's, asked again below once the
  // KORU picture beside a .DAT has had its say.
  if (device->isSequential()) {
    if (!read_sequential(device)) return false;
    torvane_open_memory(bytes_.constData(), static_cast<size_t>(bytes_.size()), &picture_);
  } else {
    start_ = device->pos();
    const qint64 size = std::max<qint64>(device->size() - start_, 0);
    torvane_open_reader(static_cast<uint64_t>(size), read_device_at, const_cast<KoruHandler*>(this),
                        &picture_);
  }
  if (picture_ == nullptr) {
    status_ = TORVANE_ERR_NO_MEMORY;
    return fail(QStringLiteral("not enough memory to read the picture"));
  }
  torvane_get_info(picture_, &info_);
  if (info_.kind == TORVANE_DAT && torvane_wants_koru_beside(picture_)) settle_by_koru_beside();
  status_ = torvane_get_info(picture_, &info_);
  if (status_ != TORVANE_OK) return fail_with_status(status_);
  return true;
}

// A .DAT whose shape its size leaves open: the KORU picture it was made
// from, beside it under the converter's name for it in any case, settles it.
void KoruHandler::settle_by_koru_beside() const {
  auto* file = qobject_cast<QFile*>(device());
  if (file == nullptr || file->fileName().isEmpty()) return;
  const QByteArray path = QFile::encodeName(file->fileName());
  std::vector<char> koru(static_cast<size_t>(path.size()) + 8);
  if (torvane_names(path.constData(), koru.data(), koru.size(), nullptr, 0) != TORVANE_OK) return;
  const QFileInfo wanted(QFile::decodeName(koru.data()));
  const QDir directory = wanted.dir();
  const QStringList entries = directory.entryList(QDir::Files | QDir::Hidden);
  std::vector<QByteArray> encoded;
  std::vector<const char*> names;
  for (const QString& entry : entries) encoded.push_back(QFile::encodeName(entry));
  for (const QByteArray& name : encoded) names.push_back(name.constData());
  const int picked = torvane_pick_name(QFile::encodeName(wanted.fileName()).constData(),
                                       names.data(), names.size());
  if (picked < 0) return;
  QFile beside(directory.filePath(entries[picked]));
  if (!beside.open(QIODevice::ReadOnly)) return;
  const QByteArray header = beside.read(kKoruBesideBytes);
  torvane_set_koru_beside(picture_, header.constData(), static_cast<size_t>(header.size()));
}

int KoruHandler::longest_side_for_scaled_size(QSize full, bool* exact) const {
  const QSize& asked = scaled_size_;
  *exact = false;
  // Larger than the page in both directions: drawn whole, then enlarged.
  if (asked.width() >= full.width() && asked.height() >= full.height()) return 0;
  const bool wide = full.width() >= full.height();
  const int longer = wide ? full.width() : full.height();
  const int asked_longer = wide ? asked.width() : asked.height();
  // A size of the page's own shape, as a viewer asks for one, rounded
  // either way: the library draws it exactly.
  for (const int candidate : {asked_longer, asked_longer - 1, asked_longer + 1}) {
    if (candidate <= 0 || candidate >= longer) continue;
    int width = 0, height = 0;
    const torvane_status sized = torvane_page_size(picture_, page_ + 1, candidate, &width, &height);
    if ((sized == TORVANE_OK || sized == TORVANE_ERR_OVER_PIXEL_LIMIT) &&
        QSize(width, height) == asked) {
      *exact = true;
      return candidate;
    }
  }
  // Another shape: the smallest image that covers it in both directions,
  // whose longer side is found from each direction's ratio.
  auto covering = [&](int asked_side, int full_side) {
    return (int64_t{asked_side} * longer + full_side - 1) / full_side;
  };
  const int64_t side =
      std::max(covering(asked.width(), full.width()), covering(asked.height(), full.height()));
  return side >= longer ? 0 : static_cast<int>(side);
}

bool KoruHandler::read(QImage* image) {
  try {
    if (image == nullptr || !open()) return false;
    // A page read already gives way to the next one.
    const int page = next_page();
    if (page >= info_.pages) return false;
    page_ = page;
    page_read_ = true;
    return draw_page(image);
  } catch (const std::exception& exception) {
    return fail(QString::fromUtf8(exception.what()));
  }
}

bool KoruHandler::draw_page(QImage* image) {
  {
    const int page = page_ + 1;
    int full_width = 0, full_height = 0;
    const torvane_status full = torvane_page_size(picture_, page, 0, &full_width, &full_height);
    if (full != TORVANE_OK && full != TORVANE_ERR_OVER_PIXEL_LIMIT) return fail_with_status(full);
    const QSize full_size(full_width, full_height);
    int longest_side = 0;
    bool exact = true;
    const bool scaled =
        scaled_size_.isValid() && !scaled_size_.isEmpty() && scaled_size_ != full_size;
    if (scaled) longest_side = longest_side_for_scaled_size(full_size, &exact);
    // Qt makes a size of another shape from the nearest the library
    // draws, and that size too is held to the limit (the set one: its
    // pixels are the caller's asking, as an enlargement's are), which is
    // told with the page's own size.
    if (scaled && !exact &&
        uint64_t(scaled_size_.width()) * uint64_t(scaled_size_.height()) >
            TORVANE_DEFAULT_MAX_PIXELS) {
      return fail(QString::fromStdString(
          scaled_over_pixel_limit_text(page, full_width, full_height, scaled_size_.width(),
                                       scaled_size_.height(), TORVANE_DEFAULT_MAX_PIXELS)));
    }
    int width = 0, height = 0;
    const torvane_status sized = torvane_page_size(picture_, page, longest_side, &width, &height);
    if (sized == TORVANE_ERR_OVER_PIXEL_LIMIT) {
      uint64_t limit = TORVANE_DEFAULT_MAX_PIXELS;
      torvane_pixel_limit(picture_, page, &limit);
      return fail(QString::fromStdString(
          scaled ? scaled_over_pixel_limit_text(page, full_width, full_height, width, height, limit)
                 : over_pixel_limit_text(page, width, height, limit)));
    }
    if (sized != TORVANE_OK) return fail_with_status(sized);
    QImage drawn;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Within the reader's allocation limit too.
    if (!QImageIOHandler::allocateImage(QSize(width, height), QImage::Format_RGB888, &drawn)) {
      return fail(QStringLiteral("page %1 is %2 x %3 pixels, over Qt's allocation limit of %4 MB")
                      .arg(page)
                      .arg(width)
                      .arg(height)
                      .arg(QImageReader::allocationLimit()));
    }
#else
    drawn = QImage(width, height, QImage::Format_RGB888);
#endif
    if (drawn.isNull()) {
      return fail(QStringLiteral("not enough memory for an image of %1 x %2 pixels")
                      .arg(width)
                      .arg(height));
    }
    const torvane_status drawn_status = torvane_draw_page_rgb(
        picture_, page, longest_side, drawn.bits(), static_cast<size_t>(drawn.bytesPerLine()));
    if (drawn_status != TORVANE_OK) return fail_with_status(drawn_status);
    // QImageReader takes the image as it comes from a handler that scales:
    // the size asked for, of another shape than the page's, is made from
    // the nearest that the library draws.
    if (scaled && !exact)
      drawn = drawn.scaled(scaled_size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    *image = drawn;
    return true;
  }
}

bool KoruHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ScaledSize || option == ImageFormat;
}

QVariant KoruHandler::option(ImageOption option) const {
  switch (option) {
    case Size: {
      // From the header and the table alone: nothing is drawn.
      int width = 0, height = 0;
      if (!open()) return QVariant();
      const torvane_status sized = torvane_page_size(picture_, page_ + 1, 0, &width, &height);
      if (sized != TORVANE_OK && sized != TORVANE_ERR_OVER_PIXEL_LIMIT) return QVariant();
      return QSize(width, height);
    }
    case ScaledSize:
      return scaled_size_;
    case ImageFormat:
      return QImage::Format_RGB888;
    default:
      return QVariant();
  }
}

void KoruHandler::setOption(ImageOption option, const QVariant& value) {
  if (option == ScaledSize) scaled_size_ = value.toSize();
}

const torvane_info* KoruHandler::picture_info() const { return open() ? &info_ : nullptr; }

int KoruHandler::imageCount() const { return open() ? info_.pages : 0; }

// The pages are a document's, not an animation's frames: no delay between
// them, and no loop.
int KoruHandler::nextImageDelay() const { return 0; }
int KoruHandler::loopCount() const { return 0; }

bool KoruHandler::jumpToImage(int number) {
  if (!open() || number < 0 || number >= info_.pages) return false;
  page_ = number;
  page_read_ = false;
  return true;
}

bool KoruHandler::jumpToNextImage() { return jumpToImage(page_ + 1); }

int KoruHandler::next_page() const { return page_read_ ? page_ + 1 : page_; }

int KoruHandler::currentImageNumber() const { return page_; }

}  // namespace torvane
