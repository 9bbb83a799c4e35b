#pragma once

// Qt's reader of KORU pictures and their .DAT files, over the C library
// alone: one handler a device, as QImageReader makes it. Each page of a
// picture is one image of the handler's (imageCount, jumpToImage); read()
// draws the current one in torvane-png's colours, at full size or at the
// scaled size asked for, by the library's area averaging, and moves on to
// the next, as Qt's readers of several images do; canRead() is false after
// the last.

#include <torvane/torvane.h>

#include <QByteArray>
#include <QImageIOHandler>
#include <QSize>
#include <QString>

class QIODevice;

namespace torvane {

class KoruHandler : public QImageIOHandler {
 public:
  KoruHandler() = default;
  ~KoruHandler() override;
  KoruHandler(const KoruHandler&) = delete;
  KoruHandler& operator=(const KoruHandler&) = delete;

  // True for a KORU picture; for a .DAT only where the handler was made
  // for one by name ("dat", or "koru"), since a .DAT has no mark of its own,
  // and only where its shape is settled. Made by name, it also takes a KORU
  // picture whose mark was not there to look at, on a pipe that had not yet
  // handed over its first bytes.
  bool canRead() const override;
  bool read(QImage* image) override;

  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant& value) override;

  int imageCount() const override;
  bool jumpToImage(int number) override;
  bool jumpToNextImage() override;
  int currentImageNumber() const override;
  int nextImageDelay() const override;
  int loopCount() const override;

  // What the library tells of the picture, once it has been opened and
  // its pages can be drawn; null where they cannot (problem() says why).
  // For a program that shows the picture's facts beside its pages.
  const torvane_info* picture_info() const;
  // The last problem logged, in English; empty where there was none.
  const QString& problem() const { return problem_; }

  // The rule of the MIME type's magic (share/mime/packages/torvane.xml),
  // on the device's first bytes, which stay unread.
  static bool looks_like_koru(QIODevice* device);

 private:
  // Opens the picture on the first call; false where it cannot be drawn.
  bool open() const;
  bool open_picture() const;
  bool read_sequential(QIODevice* device) const;
  // Draws the current page into `image`.
  bool draw_page(QImage* image);
  // The page that the next read gives.
  int next_page() const;
  void settle_by_koru_beside() const;
  bool fail(const QString& why) const;
  bool fail_with_status(torvane_status status) const;
  // The longest side to draw the current page at for scaled_size_: exactly
  // that size where the library makes it, else the smallest that covers it.
  int longest_side_for_scaled_size(QSize full, bool* exact) const;

  friend int read_device_at(void* user, uint64_t offset, void* into, size_t count, size_t* got);

  mutable bool opened_ = false;
  mutable torvane_status status_ = TORVANE_OK;
  mutable torvane_picture* picture_ = nullptr;
  mutable torvane_info info_{};
  mutable QString problem_;
  mutable QByteArray bytes_;  // a sequential device's bytes, which the picture reads
  mutable qint64 start_ = 0;  // where the picture starts on a random-access device
  // The current page, from 0: the one read last, or jumped to. A read
  // gives it where it has not been read yet, else the next.
  int page_ = 0;
  bool page_read_ = false;
  QSize scaled_size_;
};

}  // namespace torvane
