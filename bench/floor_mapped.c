/* The floor: the least a converter of KORU pictures can do on this machine
 * in one thread, done the plain fast way, that torvane is measured against.
 *
 *   - The source is mapped a window at a time, each window starting at a
 *     multiple of 2 MiB of the file, all of them at one address that is a
 *     multiple of 2 MiB (each mapped over the last with MAP_FIXED): where
 *     the page cache holds the file in 2 MiB folios, the kernel then maps
 *     each with one entry of the page table. A window reaches one row past
 *     its 2 MiB, for the row that crosses into the next one. The kernel is
 *     told the file is read in order (POSIX_FADV_SEQUENTIAL), for a larger
 *     read-ahead from the disk.
 *   - Each row of PLANES planes of ROW_BYTES bytes is folded into one (each
 *     plane ANDed with a mask, the results ORed) with the widest vectors of
 *     the machine, the last block of a row moved back to end at the row's
 *     end, into a buffer that takes one window's rows.
 *   - The target is a nameless file (O_TMPFILE) made as large as it will be
 *     with fallocate, written with one write() a window, and given TARGET's
 *     name with linkat at the end; no fsync, as for a new target.
 *
 * No header is parsed: the whole file is taken as rows, the masks as fixed.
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

enum { kLargePage = 2 << 20 };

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
  posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
  char *target_name = strdup(argv[2]);
  const char *directory = dirname(strdup(argv[2]));
  const int target = open(directory, O_TMPFILE | O_WRONLY, 0666);
  if (target < 0) return fail("cannot create", argv[2]);

  const size_t row_length = (size_t)planes * (size_t)row_bytes;
  const uint64_t size = (uint64_t)status.st_size;
  const uint64_t rows_total = size / row_length;
  if (rows_total > 0 && fallocate(target, 0, 0, (off_t)(rows_total * row_bytes)) != 0)
    return fail("cannot reserve", argv[2]);

  /* The address that every window is mapped at: a multiple of 2 MiB within
   * a reservation of two large pages and a row. */
  const size_t reach = kLargePage + row_length;
  uint8_t *reserved =
      mmap(NULL, reach + kLargePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return fail("cannot reserve address space for", argv[1]);
  uint8_t *const at =
      (uint8_t *)(((uintptr_t)reserved + kLargePage - 1) & ~(uintptr_t)(kLargePage - 1));
  uint8_t *const out = malloc(kLargePage / planes + row_bytes);
  if (out == NULL) return fail("cannot allocate", argv[1]);

  /* The rows that start in each window are folded from it. */
  uint64_t row = 0;
  for (uint64_t from = 0; from < size && row < rows_total; from += kLargePage) {
    const uint64_t left = size - from;
    const size_t length = left < reach ? (size_t)left : reach;
    const uint8_t *window = mmap(at, length, PROT_READ, MAP_PRIVATE | MAP_FIXED, source, (off_t)from);
    if (window == MAP_FAILED) return fail("cannot map", argv[1]);
    const uint64_t window_end = from + kLargePage;
    uint64_t last = (window_end + row_length - 1) / row_length; /* rows starting before it */
    if (last > rows_total) last = rows_total;
    const size_t count = (size_t)(last - row);
    fold_rows(window + (row * row_length - from), count, (int)planes, (size_t)row_bytes, out);
    if (write_all(target, out, count * (size_t)row_bytes) != 0) return fail("cannot write", argv[2]);
    row = last;
  }
  char descriptor_path[64];
  snprintf(descriptor_path, sizeof descriptor_path, "/proc/self/fd/%d", target);
  if (linkat(AT_FDCWD, descriptor_path, AT_FDCWD, target_name, AT_SYMLINK_FOLLOW) != 0)
    return fail("cannot name", argv[2]);
  if (close(target) != 0) return fail("cannot write", argv[2]);
  return 0;
}
