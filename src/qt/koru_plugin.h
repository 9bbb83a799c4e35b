#pragma once

// The plugin that Qt's image readers find in their imageformats/ folder:
// it names the format (koru.json: the keys and the MIME type) and makes a
// KoruHandler for each device it can read.

#include <QImageIOPlugin>

namespace torvane {

class KoruPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "koru.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device,
                          const QByteArray& format = QByteArray()) const override;
};

}  // namespace torvane
