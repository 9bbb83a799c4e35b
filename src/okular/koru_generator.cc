#include "koru_generator.h"

#include <okular/core/page.h>

#include <KPluginFactory>
#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSize>
#include <QtGlobal>
#include <cstdint>
#include <utility>

#include "messages/messages.h"
#include "messages/translation.h"

#define _(text) ::torvane::translated(kGeneratorTextDomain, text)

namespace torvane {

// The plugin's factory, with the metadata that Okular picks it by: the
// Frameworks' own macro, which Okular's OKULAR_EXPORT_PLUGIN named until
// Okular 26.08 dropped it.
K_PLUGIN_CLASS_WITH_JSON(KoruGenerator, "okularGenerator_koru.json")

namespace {

Q_LOGGING_CATEGORY(generator_log, "torvane.okular")

// The generator's words are the Okular user's to read, in their language,
// from a text domain of its own (never Okular's, nor a program's).
constexpr char kGeneratorTextDomain[] = "torvane-okular";

QString text_of(const std::string& text) { return QString::fromStdString(text); }

// The text domain, bound once, where the first generator is made: the
// library's words for a picture's problems speak the same language.
void bind_generator_texts() {
  static const bool bound = [] {
#if TORVANE_NLS
    bind_text_domain(kGeneratorTextDomain, TORVANE_INSTALLED_LOCALEDIR, true);
#endif
    use_message_domain(kGeneratorTextDomain);
    return true;
  }();
  static_cast<void>(bound);
}

// How a .DAT's shape was settled, for the document's properties.
const char* shape_rule_text(int rule) {
  switch (rule) {
    case TORVANE_SHAPE_ONLY_FIT:
      return _("the only shape that fits");
    case TORVANE_SHAPE_ASKED:
      return _("as asked");
    case TORVANE_SHAPE_KORU_BESIDE:
      return _("by the KORU picture beside it");
    case TORVANE_SHAPE_PLAUSIBLE:
      return _("the one shape that a KORU picture can hold");
    default:
      return "";
  }
}

}  // namespace

KoruGenerator::KoruGenerator(QObject* parent, const QVariantList& args)
    : Okular::Generator(parent, args) {
  bind_generator_texts();
  // Pages are drawn off Okular's window thread, one at a time.
  setFeature(Threaded);
  setFeature(ReadRawData);
}

KoruGenerator::~KoruGenerator() = default;

bool KoruGenerator::loadDocument(const QString& fileName, QVector<Okular::Page*>& pages) {
  auto file = std::make_unique<QFile>(fileName);
  if (!file->open(QIODevice::ReadOnly)) {
    qCWarning(generator_log, "%s: %s", qUtf8Printable(fileName), qUtf8Printable(file->errorString()));
    Q_EMIT error(file->errorString(), -1);
    return false;
  }
  device_ = std::move(file);
  return load(pages);
}

bool KoruGenerator::loadDocumentFromData(const QByteArray& fileData,
                                         QVector<Okular::Page*>& pages) {
  data_ = fileData;
  auto buffer = std::make_unique<QBuffer>(&data_);
  buffer->open(QIODevice::ReadOnly);
  device_ = std::move(buffer);
  return load(pages);
}

bool KoruGenerator::load(QVector<Okular::Page*>& pages) {
  QMutexLocker locker(&picture_mutex_);
  handler_ = std::make_unique<KoruHandler>();
  handler_->setDevice(device_.get());
  // By the format's name, the handler reads a .DAT too, by its content.
  handler_->setFormat("koru");
  const torvane_info* info = handler_->picture_info();
  if (info == nullptr) {
    // Okular says that the file could not be opened; this says why.
    Q_EMIT error(handler_->problem(), -1);
    handler_.reset();
    device_.reset();
    data_.clear();
    return false;
  }
  info_ = *info;
  // Every page has the size of the first; it is told from the header and
  // the table alone, whatever the size, and drawn only as large as the
  // pixel limit lets each request be.
  const QSize size = handler_->option(QImageIOHandler::Size).toSize();
  pages.resize(info_.pages);
  for (int page = 0; page < info_.pages; ++page)
    pages[page] = new Okular::Page(page, size.width(), size.height(), Okular::Rotation0);
  return true;
}

bool KoruGenerator::doCloseDocument() {
  QMutexLocker locker(&picture_mutex_);
  handler_.reset();
  device_.reset();
  data_.clear();
  info_ = {};
  return true;
}

QImage KoruGenerator::image(Okular::PixmapRequest* request) {
  int width = request->width();
  int height = request->height();
  // Okular turns the page itself: the page is drawn upright, at the size
  // it has before it is turned.
  if (request->page()->rotation() % 2 == 1) std::swap(width, height);
  QImage drawn = draw_page(request->pageNumber(), width, height);
  if (drawn.isNull()) {
    // Plain paper where the page cannot be drawn, since a page without a
    // pixmap would be asked for again and again; none over the limit.
    if (width > 0 && height > 0 &&
        uint64_t(width) * uint64_t(height) <= TORVANE_DEFAULT_MAX_PIXELS) {
      drawn = QImage(width, height, QImage::Format_RGB32);
      if (!drawn.isNull()) drawn.fill(Qt::white);
    }
  }
  return drawn;
}

QImage KoruGenerator::draw_page(int page, int width, int height) {
  QMutexLocker locker(&picture_mutex_);
  if (!handler_ || width <= 0 || height <= 0) return QImage();
  // The image Okular asks for is judged by the limit of every front end,
  // before anything is drawn or made.
  if (uint64_t(width) * uint64_t(height) > TORVANE_DEFAULT_MAX_PIXELS) {
    const QString why =
        text_of(over_pixel_limit_text(page + 1, width, height, TORVANE_DEFAULT_MAX_PIXELS));
    qCWarning(generator_log, "%s", qUtf8Printable(why));
    Q_EMIT error(why, -1);
    return QImage();
  }
  if (!handler_->jumpToImage(page)) return QImage();
  const QSize full = handler_->option(QImageIOHandler::Size).toSize();
  const bool enlarged = width >= full.width() && height >= full.height();
  // Smaller: the handler draws that size by the library's area averaging.
  // The page's own size or larger: the page itself, then each pixel
  // repeated, so that a zoomed page stays sharp.
  handler_->setOption(QImageIOHandler::ScaledSize, enlarged ? QSize() : QSize(width, height));
  QImage drawn;
  if (!handler_->read(&drawn)) {
    const QString why = handler_->problem();
    Q_EMIT error(why, -1);
    return QImage();
  }
  if (drawn.size() != QSize(width, height))
    drawn = drawn.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return drawn;
}

Okular::DocumentInfo KoruGenerator::generateDocumentInfo(
    const QSet<Okular::DocumentInfo::Key>& keys) const {
  Okular::DocumentInfo facts;
  const torvane_info& info = info_;
  if (info.kind == 0) return facts;
  if (keys.contains(Okular::DocumentInfo::MimeType) && info.kind == TORVANE_KORU)
    facts.set(Okular::DocumentInfo::MimeType, QStringLiteral("image/x-koru"));
  if (!keys.contains(Okular::DocumentInfo::CustomKeys)) return facts;
  const bool koru = info.kind == TORVANE_KORU;
  facts.set(QStringLiteral("kind"),
            QString::fromUtf8(koru ? _("KORU picture") : _(".DAT picture (torvane's output)")),
            QString::fromUtf8(_("Kind")));
  facts.set(QStringLiteral("colours"),
            koru ? text_of(format_text(_("%d planes, %d colours"), info.planes, info.colours))
                 : QString::fromUtf8(_("black ink on white")),
            QString::fromUtf8(_("Colours")));
  facts.set(QStringLiteral("page-size"),
            text_of(format_text(_("%d x %d pixels (%d bytes a row of a plane)"), info.width,
                                info.height, info.row_bytes)),
            QString::fromUtf8(_("Page size")));
  if (!koru) {
    facts.set(QStringLiteral("shape"),
              text_of(format_text(_("%d pages of %d rows of %d bytes, %s"), info.pages,
                                  info.height, info.row_bytes, shape_rule_text(info.dat_shape))),
              QString::fromUtf8(_("Shape")));
  }
  facts.set(QStringLiteral("file-size"),
            text_of(format_text(_("%llu bytes"), static_cast<unsigned long long>(info.file_size))),
            QString::fromUtf8(_("File size")));
  return facts;
}

}  // namespace torvane

#include "koru_generator.moc"
