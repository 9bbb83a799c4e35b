/* libtorvane: KORU and .DAT pictures, read, drawn and converted.

   A KORU picture is a page or more of three or four colour bit planes, from
   Japanese DOS machines; its .DAT is the monochrome file that the torvane
   converter makes of it, each plane masked with an ordered pattern so that
   every colour survives as a texture. docs/api.md tells the contract of
   each call at length; this header keeps it short.

   Every picture is untrusted input. A header of a few bytes can declare
   pages of billions of pixels: the work of every call is bounded by what
   the file holds, and an image is made only within the pixel limit
   (torvane_set_max_pixels). Nothing here prints, exits or keeps global
   state; different pictures may be used from different threads at once,
   one picture from one thread at a time.

   Every call returns a torvane_status: TORVANE_OK, or why not. A picture
   whose call failed stays safe to use: every later call returns a status,
   and the same failure of its file is given again. */
#ifndef TORVANE_TORVANE_H
#define TORVANE_TORVANE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) || defined(__EMSCRIPTEN__)
#define TORVANE_API
#elif defined(__GNUC__)
#define TORVANE_API __attribute__((visibility("default")))
#else
#define TORVANE_API
#endif

/* The library's version: the header's, and the one linked. */
#define TORVANE_VERSION_MAJOR 1
#define TORVANE_VERSION_MINOR 0
#define TORVANE_VERSION_PATCH 0
#define TORVANE_VERSION_NUMBER \
  (TORVANE_VERSION_MAJOR * 10000 + TORVANE_VERSION_MINOR * 100 + TORVANE_VERSION_PATCH)
TORVANE_API unsigned torvane_version_number(void);

/* ---- Statuses ---------------------------------------------------------- */

typedef int torvane_status;

#define TORVANE_OK 0
#define TORVANE_ERR_INVALID_ARGUMENT 1 /* a null pointer, or a value out of its range */
#define TORVANE_ERR_NO_MEMORY 2
#define TORVANE_ERR_BAD_STATE 3         /* a call out of order: rows before a page */
#define TORVANE_ERR_READ 4              /* reading the file failed: torvane_error_number */
#define TORVANE_ERR_WRITE 5             /* the writer failed: torvane_error_number */
#define TORVANE_ERR_CANCELLED 6         /* the progress callback asked to stop */
#define TORVANE_ERR_MORE_BYTES 7        /* handed a piece at a time: not enough yet */
#define TORVANE_ERR_NOT_A_PICTURE 8     /* neither a KORU picture nor a .DAT */
#define TORVANE_ERR_NOT_KORU 9          /* converting: not a KORU picture */
#define TORVANE_ERR_KORU_HEADER_CUT 10  /* the KORU magic, but under 48 bytes */
#define TORVANE_ERR_DAT_TABLE_CUT 11    /* a .DAT that ends inside its table */
#define TORVANE_ERR_NO_PAGES 12         /* a picture of no pages */
#define TORVANE_ERR_NO_PIXELS 13        /* pages of no rows, or rows of no bytes */
#define TORVANE_ERR_DAT_DOES_NOT_FIT 14 /* a .DAT whose pages make no shape its header allows */
#define TORVANE_ERR_SHAPE_AMBIGUOUS 15  /* several shapes fit the .DAT: torvane_dat_shapes */
#define TORVANE_ERR_SHAPE_UNMATCHED 16  /* the shape asked for fits none of the .DAT's */
#define TORVANE_ERR_NO_SUCH_PAGE 17     /* a page number below 1 or past the last page */
#define TORVANE_ERR_PAGE_PAST_END 18    /* the page lies wholly past the end of the file */
#define TORVANE_ERR_OVER_PIXEL_LIMIT 19 /* the image would be over the pixel limit */

/* The status in English, a phrase such as "no pages to draw"; never NULL
   or empty, for any int. */
TORVANE_API const char *torvane_strerror(torvane_status status);
/* A stable key such as "page_past_end", by which other languages' texts
   are looked up; "unknown" for an int that is no status. */
TORVANE_API const char *torvane_status_name(torvane_status status);

/* ---- Opening ----------------------------------------------------------- */

typedef struct torvane_picture torvane_picture; /* opaque */

/* Each open gives a picture whenever memory allows, also where the status
   is a failure, so that what was found can be asked (torvane_get_info,
   torvane_dat_shapes); close it in every case. The status says whether the
   pages can be drawn: a KORU picture of no pages still converts. */

/* `bytes` must stay as they are until the picture is closed. */
TORVANE_API torvane_status torvane_open_memory(const void *bytes, size_t size,
                                               torvane_picture **picture);

/* Reads through `read_at`: up to `count` bytes from `offset` into `into`,
   their number in `*got`, fewer only where the file ends (0 at or past its
   end); returns 0, or an errno value where the read failed. `size` is the
   file's size, and nothing past it is read. */
typedef int (*torvane_read_at)(void *user, uint64_t offset, void *into, size_t count, size_t *got);
TORVANE_API torvane_status torvane_open_reader(uint64_t size, torvane_read_at read_at, void *user,
                                               torvane_picture **picture);

/* For bytes handed over a piece at a time, as an image viewer's loader is
   handed them: only those that page `page` is drawn from are kept. Until
   enough have come, calls return TORVANE_ERR_MORE_BYTES; once the file has
   ended (torvane_end_bytes), what came is all there is, and bytes that
   never came are zeros. Only page `page` can be drawn, and nothing
   converted. torvane_append_bytes gives TORVANE_OK, or
   TORVANE_ERR_NOT_A_PICTURE once the first bytes say that no picture can
   follow them: no byte more is kept, and the caller need hand over no
   more. Every byte handed over is counted in file_size (torvane_info). */
TORVANE_API torvane_status torvane_open_incremental(int page, torvane_picture **picture);
TORVANE_API torvane_status torvane_append_bytes(torvane_picture *picture, const void *bytes,
                                                size_t size);
TORVANE_API torvane_status torvane_end_bytes(torvane_picture *picture);

TORVANE_API void torvane_close(torvane_picture *picture); /* NULL is fine */

/* The errno value of the last read or write that failed, else 0. */
TORVANE_API int torvane_error_number(const torvane_picture *picture);

/* ---- What the picture is ----------------------------------------------- */

#define TORVANE_KORU 1
#define TORVANE_DAT 2

/* How a .DAT's shape was settled. Its header keeps only the low byte of
   pages, rows and row bytes, so where several shapes fit its size, one of
   these rules picks. */
#define TORVANE_SHAPE_ONLY_FIT 0    /* one shape fits (and every KORU picture) */
#define TORVANE_SHAPE_ASKED 1       /* torvane_set_dat_shape */
#define TORVANE_SHAPE_KORU_BESIDE 2 /* torvane_set_koru_beside */
#define TORVANE_SHAPE_PLAUSIBLE 3   /* the one that a KORU picture can hold */
#define TORVANE_SHAPE_NONE 4        /* none: the status says why */

struct torvane_info {
  int kind;    /* TORVANE_KORU, TORVANE_DAT, or 0: not a picture */
  int planes;  /* KORU: 3 or 4; .DAT: 1 */
  int colours; /* KORU: 8 or 16; .DAT: 2 (ink and paper) */
  int pages;
  int width;     /* pixels a row at full size: 8 * row_bytes */
  int height;    /* rows a page */
  int row_bytes; /* bytes a plane of a row */
  int dat_fits;  /* .DAT: the shapes that fit its header and size */
  int dat_shape; /* .DAT: TORVANE_SHAPE_*, how its shape was settled */
  int dat_header_pages, dat_header_rows, dat_header_row_bytes; /* .DAT: its header's bytes */
  uint64_t file_size;
  uint64_t dat_page_bytes; /* .DAT: the bytes after its table */
};

/* Fills `info` with what is known, and returns the picture's status: a
   failed picture tells as much as was learnt, such as the rows and row
   bytes of pages without pixels. */
TORVANE_API torvane_status torvane_get_info(const torvane_picture *picture,
                                            struct torvane_info *info);

/* ---- A .DAT's shape ---------------------------------------------------- */

struct torvane_dat_shape {
  int pages;
  int rows;
  int row_bytes;
};

/* The shapes left to choose from: on TORVANE_ERR_SHAPE_AMBIGUOUS those the
   rules leave, on TORVANE_ERR_SHAPE_UNMATCHED every one that fits, else the
   one chosen. Up to `room` of them into `shapes` (which may be NULL where
   `room` is 0), and how many there are in `*count`. */
TORVANE_API torvane_status torvane_dat_shapes(const torvane_picture *picture,
                                              struct torvane_dat_shape *shapes, size_t room,
                                              size_t *count);

/* Asks for a .DAT's shape; each field 0 where it is left open. The shape
   is chosen again, and the picture's new status returned. */
TORVANE_API torvane_status torvane_set_dat_shape(torvane_picture *picture, int pages, int rows,
                                                 int row_bytes);

/* 1 where the KORU picture that the .DAT was made from would settle its
   shape or tell what its pages were, else 0: look for it beside the .DAT
   (torvane_names) and hand over its first bytes. */
TORVANE_API int torvane_wants_koru_beside(const torvane_picture *picture);
/* The first `size` bytes of that KORU picture, its 48-byte header at
   least (more are ignored). Where its low bytes agree with the .DAT's
   header, it settles the shape; the picture's new status is returned. */
TORVANE_API torvane_status torvane_set_koru_beside(torvane_picture *picture, const void *header,
                                                   size_t size);

/* ---- Drawing ----------------------------------------------------------- */

/* The most pixels that an image drawn may have: by default 2^27, about
   134 million, far above any real page; 0 is no limit. A scaled-down image
   is judged by its own size, so a thumbnail of a page that is huge at full
   size costs what the file holds. The limit also weighs what the file
   holds of the page: at most 2^22 pixels and 8 for each byte of the page's
   rows that the file holds (times scale_x * scale_y), so a page the file
   holds whole is always within it, and a file of a few bytes that declares
   a huge page costs a few MiB, not hundreds. */
#define TORVANE_DEFAULT_MAX_PIXELS (UINT64_C(1) << 27)
TORVANE_API torvane_status torvane_set_max_pixels(torvane_picture *picture, uint64_t max_pixels);
/* The limit that page `page` drawn at full size is held to, as above, into
   `*max_pixels` (the limit set, where the call fails), for the message
   that tells why a page is over it. */
TORVANE_API torvane_status torvane_pixel_limit(torvane_picture *picture, int page,
                                               uint64_t *max_pixels);

/* The size of page `page` (from 1) drawn with its longer side at most
   `longest_side` (0: full size), scaled down by area averaging. Where that
   image is over the pixel limit, its size is still told, with
   TORVANE_ERR_OVER_PIXEL_LIMIT. */
TORVANE_API torvane_status torvane_page_size(torvane_picture *picture, int page, int longest_side,
                                             int *width, int *height);

/* Draws page `page` into `rgb`, 3 bytes a pixel (red, green, blue), rows
   `stride` bytes apart, at the size torvane_page_size tells: torvane-png's
   pixels. A .DAT's ink is black on white; a KORU picture's colours are its
   palette (torvane_image). */
TORVANE_API torvane_status torvane_draw_page_rgb(torvane_picture *picture, int page,
                                                 int longest_side, unsigned char *rgb,
                                                 size_t stride);

/* The forms that rows come in. */
#define TORVANE_PIXELS_EXACT 0   /* asked: the page's own form, as it is stored */
#define TORVANE_PIXELS_RGB 1     /* 3 bytes a pixel: red, green, blue */
#define TORVANE_PIXELS_RGBA 2    /* 4 bytes a pixel, alpha 255 */
#define TORVANE_PIXELS_INK 3     /* 1 bit a pixel, top bit leftmost; set is black */
#define TORVANE_PIXELS_INDEXED 4 /* 1 byte a pixel, an index into the palette */
#define TORVANE_PIXELS_GREY 5    /* 1 byte a pixel, 0 black to 255 white */

struct torvane_draw_options {
  int longest_side;     /* > 0: scaled down so that the longer side is at most this */
  int scale_x, scale_y; /* each pixel repeated so often (0 or 1: once), before any scaling down */
  int pixels;           /* TORVANE_PIXELS_*; EXACT gives ink for a .DAT and
                           indexed for KORU, or grey and RGB once scaled down */
};

struct torvane_image {
  uint32_t width, height;
  int pixels;                    /* TORVANE_PIXELS_*, never EXACT */
  size_t row_size;               /* bytes a row */
  int colours;                   /* INDEXED: entries in the palette */
  unsigned char palette[256][3]; /* INDEXED: red, green, blue of each index */
};

/* Starts drawing page `page` (from 1) row by row: fills `image` and checks
   the pixel limit. `options` may be NULL: full size, exact. A page that
   lies wholly past the end of the file gives TORVANE_ERR_PAGE_PAST_END,
   over the limit or not. */
TORVANE_API torvane_status torvane_start_page(torvane_picture *picture, int page,
                                              const struct torvane_draw_options *options,
                                              struct torvane_image *image);
/* The next row into `row` (image.row_size bytes), and in `*rows` how many
   rows from it on are that same row, at least 1 and at most `most`: rows
   past the end of the file come as one run, at the cost of one. */
TORVANE_API torvane_status torvane_read_rows(torvane_picture *picture, void *row, uint32_t most,
                                             uint32_t *rows);

/* ---- Converting -------------------------------------------------------- */

/* Where the .DAT's bytes go. Each callback returns 0, or an errno value
   that stops the conversion with TORVANE_ERR_WRITE. */
struct torvane_writer {
  void *user;
  /* Required: the next `size` bytes. */
  int (*write)(void *user, const void *bytes, size_t size);
  /* May be NULL: `count` zero bytes, where a file system may leave a hole;
     without it the zeros are written. */
  int (*skip_zeros)(void *user, uint64_t count);
  /* May be NULL: told before the pages the .DAT's whole size and how many
     of its bytes come through write(), the rest being zeros to skip, so
     that a .DAT too large for its place is refused before it is made. */
  int (*begin)(void *user, uint64_t total_size, uint64_t written_size);
  /* May be NULL: before each page, its number from 1 and the pages; a
     return other than 0 stops with TORVANE_ERR_CANCELLED. */
  int (*progress)(void *user, int page, int pages);
};

/* Writes the .DAT of a KORU picture, byte for byte what the torvane
   converter writes. Any picture with the KORU magic and 48 header bytes
   converts, whatever its drawing status (a picture of no pages included);
   anything else gives TORVANE_ERR_NOT_KORU. */
TORVANE_API torvane_status torvane_convert(torvane_picture *picture,
                                           const struct torvane_writer *writer);

/* ---- Names ------------------------------------------------------------- */

/* The torvane converter's rule: the last component of `name` is cut at its
   first "." and ".KRU" (the picture it reads) or ".DAT" (the one it
   writes) is put after it: "../pics.v1/PIC.X" gives "../pics.v1/PIC.KRU"
   and "../pics.v1/PIC.DAT". Each into a buffer of `size` bytes,
   zero-terminated; either may be NULL. TORVANE_ERR_INVALID_ARGUMENT where
   a name does not fit. */
TORVANE_API torvane_status torvane_names(const char *name, char *koru, size_t koru_size, char *dat,
                                         size_t dat_size);

/* The one of `count` names that equals `wanted` ignoring ASCII case, as a
   file copied from DOS media may be named: its index, or -1 where none or
   several do. */
TORVANE_API int torvane_pick_name(const char *wanted, const char *const *names, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* TORVANE_TORVANE_H */
