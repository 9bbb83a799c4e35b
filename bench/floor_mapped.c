/* A stronger yardstick than floor_copy.c: the least a converter of KORU
 * pictures can do on this machine in one thread. It maps the source in
 * 2 MiB windows, folds each row of PLANES planes of ROW_BYTES bytes into one
 * (each plane ANDed with a mask, the results ORed) with the widest vector
 * instructions the machine has, into a 2 MiB buffer, and writes that into
 * a nameless file (O_TMPFILE) made as large as it will be with fallocate,
 * which takes TARGET's name with linkat at the end. No header is parsed:
 * the whole file is taken as rows, the masks as fixed.
 *
 * usage: floor_mapped SOURCE TARGET PLANES [ROW_BYTES]
 * ROW_BYTES is 40 by default, as bench/make_koru writes them. The target
 * must not exist yet. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kWindow = 2 << 20 };
static uint8_t out_block[kWindow];

static int fail(const char *what, const char *name) {
  fprintf(stderr, "floor_mapped: %s: %s: %s\n", name, what, strerror(errno));
  return 1;
}

typedef uint8_t Block32 __attribute__((vector_size(32)));

/* A 32-byte block at any address: a macro, since a function returning a
 * vector would change its calling convention between the clones. */
#define LOAD32(into, bytes) memcpy(&(into), (bytes), sizeof(into))

/* Folds `count` rows; the last block of a row is moved back to end at the
 * row's end, as the converter does. Rows are at least 32 bytes here. */
__attribute__((target_clones("avx2", "default"))) static void fold_rows(
    const uint8_t *rows, size_t count, int planes, size_t row_bytes, uint8_t *out) {
  const Block32 zero = {0};
  const Block32 mask_a = zero + 0x55, mask_b = zero + 0xAA;
  for (size_t row = 0; row < count; ++row) {
    const uint8_t *in = rows + row * planes * row_bytes;
    uint8_t *to = out + row * row_bytes;
    for (size_t at = 0; at < row_bytes;) {
      if (at + 32 > row_bytes) at = row_bytes - 32;
      Block32 folded, next;
      LOAD32(folded, in + at);
      folded &= mask_a;
      for (int plane = 1; plane < planes; ++plane) {
        LOAD32(next, in + plane * row_bytes + at);
        folded |= next & (plane & 1 ? mask_b : mask_a);
      }
      memcpy(to + at, &folded, sizeof folded);
      at += 32;
    }
  }
}

static int write_all(int fd, const uint8_t *bytes, size_t size) {
  for (size_t written = 0; written < size;) {
    const ssize_t put = write(fd, bytes + written, size - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return -1;
    written += (size_t)put;
  }
  return 0;
}

int main(int argc, char **argv) {
  const long planes = argc >= 4 ? strtol(argv[3], NULL, 10) : 0;
  const long row_bytes = argc == 5 ? strtol(argv[4], NULL, 10) : 40;
  if (argc < 4 || argc > 5 || planes < 1 || planes > 4 || row_bytes < 32) {
    fprintf(stderr, "usage: floor_mapped SOURCE TARGET PLANES [ROW_BYTES]\n");
    return 2;
  }
  const int source = open(argv[1], O_RDONLY);
  if (source < 0) return fail("cannot open", argv[1]);
  struct stat status;
  if (fstat(source, &status) != 0) return fail("cannot stat", argv[1]);
  char *target_name = strdup(argv[2]);
  const char *directory = dirname(strdup(argv[2]));
  const int target = open(directory, O_TMPFILE | O_WRONLY, 0666);
  if (target < 0) return fail("cannot create", argv[2]);

  const size_t row_length = (size_t)planes * (size_t)row_bytes;
  const uint64_t rows_total = (uint64_t)status.st_size / row_length;
  if (rows_total > 0 && fallocate(target, 0, 0, (off_t)(rows_total * row_bytes)) != 0)
    return fail("cannot reserve", argv[2]);
  /* Windows of whole rows, about 2 MiB, that start on a page. */
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t rows_per_window = (kWindow / row_length) / 4 * 4;
  uint64_t row = 0;
  while (row < rows_total) {
    const uint64_t start = row * row_length;
    const uint64_t mapped_from = start - start % page;
    size_t count = rows_per_window;
    if (count > rows_total - row) count = (size_t)(rows_total - row);
    const size_t length = (size_t)(start - mapped_from) + count * row_length;
    const uint8_t *window =
        mmap(NULL, length, PROT_READ, MAP_PRIVATE, source, (off_t)mapped_from);
    if (window == MAP_FAILED) return fail("cannot map", argv[1]);
    fold_rows(window + (start - mapped_from), count, (int)planes, (size_t)row_bytes, out_block);
    munmap((void *)window, length);
    if (write_all(target, out_block, count * (size_t)row_bytes) != 0)
      return fail("cannot write", argv[2]);
    row += count;
  }
  char descriptor_path[64];
  snprintf(descriptor_path, sizeof descriptor_path, "/proc/self/fd/%d", target);
  if (linkat(AT_FDCWD, descriptor_path, AT_FDCWD, target_name, AT_SYMLINK_FOLLOW) != 0)
    return fail("cannot name", argv[2]);
  if (close(target) != 0) return fail("cannot write", argv[2]);
  return 0;
}
