/* The floor: the least work that any converter of a picture of PLANES bit
 * planes must do on one thread, done the fastest plain way this machine
 * offers, as the yardstick that torvane is timed against.
 *
 *   - Reading. The source is mapped one window of 2 MiB at a time, each
 *     window starting at a multiple of 2 MiB of the file and each mapped at
 *     the same address, itself a multiple of 2 MiB, over the window before
 *     (MAP_FIXED). Where the page cache holds the file in 2 MiB folios, the
 *     kernel can then map a whole folio with one page-table entry; a window
 *     that reached past its 2 MiB would need a second, small one. The kernel
 *     is told that the file is read in order (POSIX_FADV_SEQUENTIAL), which
 *     doubles its read-ahead from the disk.
 *   - Folding. Every byte of a window is read once. A window is taken as
 *     PLANES runs of equal length, one after another, and the runs are ORed
 *     into one, 64 bytes at a time, with the widest vectors the processor
 *     has (AVX-512, AVX2 or the baseline's, picked at start). Each window's
 *     share is a whole number of 64-byte blocks, so that every load starts
 *     at a cache line. No masks and no rows: a converter must at least
 *     read, combine and write this much.
 *   - Writing. The target is a file with no name yet (O_TMPFILE) in the
 *     target's directory, its size reserved first (fallocate), written with
 *     one write() a window, and given its name at the end (linkat), as a
 *     careful converter writes; no fsync, as for a new target.
 *
 * The bytes written are not a .DAT, only as many as one: OUT_BYTES in all,
 * by default a plane's share of the file. bench/large.sh passes the size of
 * torvane's own .DAT, so that both write the same number of bytes. Each
 * window yields its share of them, about OUT_BYTES * (window's end) / size
 * less what the windows before yielded, so that the shares add up exactly.
 *
 * usage: floor_mapped SOURCE TARGET PLANES [OUT_BYTES]
 * The target must not exist yet. */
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

enum { kWindow = 2 << 20, kBlock = 64 };

typedef uint8_t Block __attribute__((vector_size(kBlock)));
/* OUT_BYTES times an offset, which 64 bits may not hold. */
__extension__ typedef unsigned __int128 Product;

static int fail(const char *what, const char *name) {
  fprintf(stderr, "floor_mapped: %s: %s: %s\n", name, what, strerror(errno));
  return 1;
}

/* out[i] = the OR of the i-th bytes of the `planes` runs of `share` bytes
 * that lie one after another from `runs`, for `planes` a constant where it
 * is inlined: the loads of a block are then one after another, not a loop,
 * and the processor has every plane's line in flight at once (a loop over a
 * plane count known only at run time took 1.25 times as long). Blocks are
 * moved with memcpy and never passed to a function, so that each clone of
 * the caller keeps them in its own registers. */
static inline __attribute__((always_inline)) void fold_planes(const uint8_t *runs, size_t share,
                                                              int planes, uint8_t *out) {
  size_t at = 0;
  for (; at + kBlock <= share; at += kBlock) {
    Block folded, next;
    memcpy(&folded, runs + at, kBlock);
    for (int plane = 1; plane < planes; ++plane) {
      memcpy(&next, runs + (size_t)plane * share + at, kBlock);
      folded |= next;
    }
    memcpy(out + at, &folded, kBlock);
  }
  for (; at < share; ++at) {
    uint8_t folded = 0;
    for (int plane = 0; plane < planes; ++plane) folded |= runs[(size_t)plane * share + at];
    out[at] = folded;
  }
}

__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) static void fold_runs(
    const uint8_t *runs, size_t share, int planes, uint8_t *out) {
  switch (planes) {
    case 3:
      fold_planes(runs, share, 3, out);
      break;
    case 4:
      fold_planes(runs, share, 4, out);
      break;
    default:
      fold_planes(runs, share, planes, out);
  }
}

static int write_all(int fd, const uint8_t *bytes, size_t size) {
  for (size_t written = 0; written < size;) {
    const ssize_t put = write(fd, bytes + written, size - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    written += (size_t)put;
  }
  return 0;
}

int main(int argc, char **argv) {
  const long planes = argc >= 4 ? strtol(argv[3], NULL, 10) : 0;
  if (argc < 4 || argc > 5 || planes < 1 || planes > 8) {
    fprintf(stderr, "usage: floor_mapped SOURCE TARGET PLANES [OUT_BYTES]\n");
    return 2;
  }
  const int source = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (source < 0) return fail("cannot open", argv[1]);
  struct stat status;
  if (fstat(source, &status) != 0) return fail("cannot stat", argv[1]);
  const uint64_t size = (uint64_t)status.st_size;
  const uint64_t out_bytes = argc == 5 ? strtoull(argv[4], NULL, 10) : size / (uint64_t)planes;
  posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);

  char *directory_name = strdup(argv[2]);
  if (directory_name == NULL) return fail("cannot allocate", argv[2]);
  const int target = open(dirname(directory_name), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (target < 0) return fail("cannot create", argv[2]);
  if (out_bytes > 0 && fallocate(target, 0, 0, (off_t)out_bytes) != 0 && errno != EOPNOTSUPP)
    return fail("cannot reserve", argv[2]);

  /* Two windows of address space reserved, so that one window's length of
   * it starts at a multiple of 2 MiB; every window is mapped there. */
  uint8_t *reserved =
      mmap(NULL, 2 * (size_t)kWindow, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return fail("cannot reserve address space for", argv[1]);
  uint8_t *const at =
      (uint8_t *)(((uintptr_t)reserved + kWindow - 1) & ~(uintptr_t)(kWindow - 1));
  uint8_t *const out = malloc(kWindow);
  if (out == NULL) return fail("cannot allocate", argv[1]);

  uint64_t written = 0;
  for (uint64_t from = 0; from < size; from += kWindow) {
    const size_t length = size - from < kWindow ? (size_t)(size - from) : kWindow;
    const uint8_t *window = mmap(at, length, PROT_READ, MAP_SHARED | MAP_FIXED, source, (off_t)from);
    if (window == MAP_FAILED) return fail("cannot map", argv[1]);
    const uint64_t owed = (uint64_t)((Product)out_bytes * (from + length) / size);
    size_t share = (size_t)(owed - written);
    /* A share of whole blocks, but for the last window's: every run then
     * starts at a multiple of 64 bytes, and no load straddles two cache
     * lines. What is held back goes to the next window. */
    if (from + length < size) share -= share % kBlock;
    if (share > length / (size_t)planes) share = length / (size_t)planes;
    fold_runs(window, share, (int)planes, out);
    if (write_all(target, out, share) != 0) return fail("cannot write", argv[2]);
    written += share;
  }
  /* Where OUT_BYTES is more than a plane's share of the file, the rest is
   * zeros, written all the same. */
  if (written < out_bytes) memset(out, 0, kWindow);
  while (written < out_bytes) {
    const size_t part = out_bytes - written < kWindow ? (size_t)(out_bytes - written) : kWindow;
    if (write_all(target, out, part) != 0) return fail("cannot write", argv[2]);
    written += part;
  }
  char descriptor_path[64];
  snprintf(descriptor_path, sizeof descriptor_path, "/proc/self/fd/%d", target);
  if (linkat(AT_FDCWD, descriptor_path, AT_FDCWD, argv[2], AT_SYMLINK_FOLLOW) != 0)
    return fail("cannot name", argv[2]);
  if (close(target) != 0) return fail("cannot write", argv[2]);
  return 0;
}
