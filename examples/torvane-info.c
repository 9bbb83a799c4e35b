/* torvane-info: what a KORU or .DAT picture is, its first page as a PPM
   image, and, for a KORU picture, its .DAT: libtorvane's calls in order.

     usage: torvane-info PICTURE [PAGE.ppm [PICTURE.DAT]]

   Build it against the installed library:

     cc -std=c99 torvane-info.c $(pkg-config --cflags --libs torvane)

   Plain C99 and stdio only: the picture is read through the library's
   reader callback, so that nothing but the bytes a call needs is read. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <torvane/torvane.h>

/* The reader callback over a stdio stream. */
static int read_file_at(void *user, uint64_t offset, void *into, size_t count, size_t *got) {
  FILE *file = (FILE *)user;
  if (offset > (uint64_t)LONG_MAX) return ERANGE;
  if (fseek(file, (long)offset, SEEK_SET) != 0) return errno != 0 ? errno : EIO;
  *got = fread(into, 1, count, file);
  if (*got < count && ferror(file)) return EIO;
  return 0;
}

/* The writer callback: the .DAT's bytes into a stdio stream. */
static int write_file(void *user, const void *bytes, size_t size) {
  return fwrite(bytes, 1, size, (FILE *)user) == size ? 0 : EIO;
}

static int report(const char *what, torvane_status status) {
  fprintf(stderr, "torvane-info: %s: %s (%s)\n", what, torvane_strerror(status),
          torvane_status_name(status));
  return 1;
}

static void print_info(const struct torvane_info *info) {
  const char *kind = info->kind == TORVANE_KORU ? "KORU" : info->kind == TORVANE_DAT ? ".DAT" : "?";
  printf("kind      %s\n", kind);
  printf("planes    %d (%d colours)\n", info->planes, info->colours);
  printf("pages     %d\n", info->pages);
  printf("page      %d x %d pixels, %d bytes a row\n", info->width, info->height, info->row_bytes);
  printf("file      %lu bytes\n", (unsigned long)info->file_size);
}

/* Page 1 at full size, as a binary PPM. */
static int write_page_ppm(torvane_picture *picture, const char *path) {
  int width = 0, height = 0;
  unsigned char *rgb;
  torvane_status status = torvane_page_size(picture, 1, 0, &width, &height);
  FILE *out;
  if (status != TORVANE_OK) return report(path, status);
  rgb = (unsigned char *)malloc((size_t)width * 3 * (size_t)height);
  if (rgb == NULL) return report(path, TORVANE_ERR_NO_MEMORY);
  status = torvane_draw_page_rgb(picture, 1, 0, rgb, (size_t)width * 3);
  if (status != TORVANE_OK) {
    free(rgb);
    return report(path, status);
  }
  out = fopen(path, "wb");
  if (out == NULL) {
    free(rgb);
    perror(path);
    return 1;
  }
  fprintf(out, "P6\n%d %d\n255\n", width, height);
  fwrite(rgb, 3, (size_t)width * (size_t)height, out);
  free(rgb);
  if (fclose(out) != 0) {
    perror(path);
    return 1;
  }
  return 0;
}

static int write_dat(torvane_picture *picture, const char *path) {
  struct torvane_writer writer = {NULL, write_file, NULL, NULL, NULL};
  torvane_status status;
  FILE *out = fopen(path, "wb");
  if (out == NULL) {
    perror(path);
    return 1;
  }
  writer.user = out;
  status = torvane_convert(picture, &writer);
  if (fclose(out) != 0 && status == TORVANE_OK) status = TORVANE_ERR_WRITE;
  if (status != TORVANE_OK) {
    remove(path); /* never leave half a .DAT */
    return report(path, status);
  }
  return 0;
}

int main(int argc, char **argv) {
  FILE *file;
  long size;
  torvane_picture *picture = NULL;
  torvane_status status;
  struct torvane_info info;
  int failed = 0;

  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: torvane-info PICTURE [PAGE.ppm [PICTURE.DAT]]\n");
    return 2;
  }
  file = fopen(argv[1], "rb");
  if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0) {
    perror(argv[1]);
    return 1;
  }

  /* A picture comes back even where the status is a failure: ask it what
     was found, and close it in every case. */
  status = torvane_open_reader((uint64_t)size, read_file_at, file, &picture);
  if (picture == NULL) {
    fclose(file);
    return report(argv[1], status);
  }
  torvane_get_info(picture, &info);
  print_info(&info);
  if (status != TORVANE_OK) failed = report(argv[1], status);

  /* The status tells whether the pages can be drawn; any KORU picture
     converts, even one of no pages. */
  if (!failed && argc >= 3) failed = write_page_ppm(picture, argv[2]);
  if (argc >= 4 && info.kind == TORVANE_KORU) failed |= write_dat(picture, argv[3]);

  torvane_close(picture);
  fclose(file);
  return failed;
}
