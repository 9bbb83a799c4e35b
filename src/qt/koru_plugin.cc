#include "koru_plugin.h"

#include <QIODevice>

#include "koru_handler.h"

namespace torvane {

// The keys: "koru", the format's name, which also reads a .DAT when asked
// for by it; "kru", the suffix, which claims only what looks like a KORU
// picture, so that a PNG named .kru is left to the PNG reader; and "dat",
// the suffix of the converter's output, which claims a file only where the
// library settles its shape, and is listed nowhere (no device: no
// capability), since a .DAT has no mark or MIME type of its own and every
// other program's .DAT files must stay theirs.
QImageIOPlugin::Capabilities KoruPlugin::capabilities(QIODevice* device,
                                                      const QByteArray& format) const {
  if (device == nullptr) return format == "koru" || format == "kru" ? CanRead : Capabilities();
  if (!device->isReadable()) return {};
  if (format == "koru") return CanRead;
  if (format.isEmpty() || format == "kru")
    return KoruHandler::looks_like_koru(device) ? CanRead : Capabilities();
  if (format == "dat" && !device->isSequential()) {
    // The look leaves the device where it was for whichever reader follows.
    const qint64 start = device->pos();
    KoruHandler handler;
    handler.setDevice(device);
    handler.setFormat(format);
    const bool readable = handler.canRead();
    device->seek(start);
    return readable ? CanRead : Capabilities();
  }
  return {};
}

QImageIOHandler* KoruPlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new KoruHandler;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArrayLiteral("koru") : format);
  return handler;
}

}  // namespace torvane
