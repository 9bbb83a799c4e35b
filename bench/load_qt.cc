// Loads a picture whole through QImageReader, as a Qt program opens it,
// and nothing else, on the offscreen platform: bench/memory.sh measures
// its peak memory as a process, with QT_PLUGIN_PATH at the build's
// plugins. With THREADS readers, each reads the picture in a thread of
// its own at once, as a file manager's previews do.
//
// usage: load_qt_N FILE [THREADS]

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [THREADS]\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString path = QString::fromLocal8Bit(argv[1]);
  const int threads = argc == 3 ? std::atoi(argv[2]) : 1;
  std::atomic<int> loaded{0};
  std::vector<std::thread> readers;
  for (int reader = 0; reader < std::max(threads, 1); ++reader) {
    readers.emplace_back([&] {
      QImageReader image_reader(path);
      if (!image_reader.read().isNull()) ++loaded;
    });
  }
  for (std::thread& reader : readers) reader.join();
  return loaded == std::max(threads, 1) ? 0 : 1;
}
