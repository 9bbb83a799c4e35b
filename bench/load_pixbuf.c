/* Loads a picture whole through gdk-pixbuf, as an image viewer opens it,
   and nothing else: bench/loader.sh times it as a process, for the
   loader and for gdk-pixbuf's own PNG loader alike. Plain C, so that the
   process pays for no runtime that a viewer written in C would not.

   usage: load_pixbuf FILE */

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: load_pixbuf FILE\n");
    return 2;
  }
  GError* error = NULL;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(argv[1], &error);
  if (pixbuf == NULL) {
    fprintf(stderr, "load_pixbuf: %s: %s\n", argv[1], error != NULL ? error->message : "");
    g_clear_error(&error);
    return 1;
  }
  g_object_unref(pixbuf);
  return 0;
}
