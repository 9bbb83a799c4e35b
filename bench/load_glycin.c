/* Loads a picture's first frame through libglycin, as Loupe opens it, with
   glycin's sandbox, and nothing else: bench/memory.sh measures its peak
   memory as a process, with GLYCIN_DATA_DIR at a conf.d that names the
   built loader and XDG_DATA_DIRS at a MIME database that knows KORU. The
   frame's pixels are read, as a viewer shows them, so that the memory
   that the sandboxed loader hands over counts in this process; the
   loader's own process is not counted.

   usage: load_glycin FILE */

#include <glycin.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: load_glycin FILE\n");
    return 2;
  }
  GFile* file = g_file_new_for_path(argv[1]);
  GlyLoader* loader = gly_loader_new(file);
  gly_loader_set_sandbox_selector(loader, GLY_SANDBOX_SELECTOR_BWRAP);
  GError* error = NULL;
  GlyImage* image = gly_loader_load(loader, &error);
  GlyFrame* frame = image != NULL ? gly_image_next_frame(image, &error) : NULL;
  const int status = frame != NULL ? 0 : 1;
  if (frame != NULL) {
    gsize size = 0;
    const unsigned char* pixels = g_bytes_get_data(gly_frame_get_buf_bytes(frame), &size);
    unsigned sum = 0;
    for (gsize at = 0; at < size; at += 4096) sum += pixels[at];
    printf("%u\n", sum);
  }
  if (frame == NULL)
    fprintf(stderr, "load_glycin: %s: %s\n", argv[1], error != NULL ? error->message : "");
  g_clear_error(&error);
  if (frame != NULL) g_object_unref(frame);
  if (image != NULL) g_object_unref(image);
  g_object_unref(loader);
  g_object_unref(file);
  return status;
}
