// Loads a picture through gdk-pixbuf, as an image viewer does, in the
// locale that the environment names, and prints the GError's message:
// the words the viewer shows.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc != 2) {
    std::fprintf(stderr, "usage: load_error FILE\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(argv[1], &error);
  if (pixbuf != nullptr) {
    g_object_unref(pixbuf);
    return 1;
  }
  std::printf("%s\n", error != nullptr ? error->message : "");
  g_clear_error(&error);
  return 0;
}
