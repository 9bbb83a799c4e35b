/* The least that any converter of KORU pictures must do, as a yardstick for
 * the benchmarks: read the whole source, in 1 MiB blocks, and write a share
 * of each block to a new file: 1/PARTS of it, PARTS being the plane count,
 * as a .DAT holds one bit plane of the source's three or four.
 *
 * usage: floor_copy SOURCE TARGET PARTS
 * The target must not exist yet. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlockSize = 1 << 20 };
static unsigned char block[kBlockSize];

static int fail(const char *what, const char *name) {
  fprintf(stderr, "floor_copy: %s: %s: %s\n", name, what, strerror(errno));
  return 1;
}

int main(int argc, char **argv) {
  char *end = NULL;
  const long parts = argc == 4 ? strtol(argv[3], &end, 10) : 0;
  if (argc != 4 || *end != '\0' || parts < 1) {
    fprintf(stderr, "usage: floor_copy SOURCE TARGET PARTS\n");
    return 2;
  }
  const int source = open(argv[1], O_RDONLY);
  if (source < 0) return fail("cannot open", argv[1]);
  const int target = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (target < 0) return fail("cannot create", argv[2]);
  for (;;) {
    const ssize_t got = read(source, block, kBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read", argv[1]);
    if (got == 0) break;
    const size_t share = (size_t)got / (size_t)parts;
    for (size_t written = 0; written < share;) {
      const ssize_t put = write(target, block + written, share - written);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail("cannot write", argv[2]);
      written += (size_t)put;
    }
  }
  if (close(target) != 0) return fail("cannot write", argv[2]);
  return 0;
}
