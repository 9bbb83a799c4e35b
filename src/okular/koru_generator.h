#pragma once

// Okular's generator of KORU pictures and their .DAT files: each page of a
// picture is a page of the document, drawn through the Qt image plugin's
// handler over the C library, so that Okular shows the pixels and keeps to
// the limits of every other front end. Okular asks for a page (or a
// thumbnail of it in the sidebar) at a size; the handler draws a smaller
// size by the library's area averaging, and a larger one is the full page
// with each pixel enlarged, never smoothed.

#include <okular/core/document.h>
#include <okular/core/generator.h>

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVector>
#include <memory>

#include "qt/koru_handler.h"

class QIODevice;

namespace torvane {

class KoruGenerator : public Okular::Generator {
  Q_OBJECT
  Q_INTERFACES(Okular::Generator)

 public:
  KoruGenerator(QObject* parent, const QVariantList& args);
  ~KoruGenerator() override;

  bool loadDocument(const QString& fileName, QVector<Okular::Page*>& pages) override;
  bool loadDocumentFromData(const QByteArray& fileData, QVector<Okular::Page*>& pages) override;
  Okular::DocumentInfo generateDocumentInfo(
      const QSet<Okular::DocumentInfo::Key>& keys) const override;

 protected:
  bool doCloseDocument() override;
  QImage image(Okular::PixmapRequest* request) override;

 private:
  // Opens the picture on device_; false, with the problem told, where its
  // pages cannot be drawn.
  bool load(QVector<Okular::Page*>& pages);
  QImage draw_page(int page, int width, int height);

  QByteArray data_;  // the bytes handed over, which a buffer device reads
  std::unique_ptr<QIODevice> device_;
  std::unique_ptr<KoruHandler> handler_;
  torvane_info info_{};
  QMutex picture_mutex_;  // one request at a time in the handler
};

}  // namespace torvane
