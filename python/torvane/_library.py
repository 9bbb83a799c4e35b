"""libtorvane.so.1 through ctypes: its types, its calls and where it is found.

Everything here mirrors include/torvane/torvane.h field for field; the rest
of the package calls the library through LIBRARY alone.
"""

import ctypes
import ctypes.util
import os

SONAME = "libtorvane.so.1"
# The library's major version, which the SONAME carries too: a library of
# another major version may lay out its structs otherwise.
MAJOR_VERSION = 1

OK = 0
ERR_NO_MEMORY = 2
ERR_READ = 4
ERR_WRITE = 5
ERR_MORE_BYTES = 7
ERR_NOT_A_PICTURE = 8
ERR_NOT_KORU = 9
ERR_KORU_HEADER_CUT = 10
ERR_DAT_TABLE_CUT = 11
ERR_SHAPE_AMBIGUOUS = 15
ERR_SHAPE_UNMATCHED = 16
ERR_OVER_PIXEL_LIMIT = 19

KORU = 1
DAT = 2

PIXELS_EXACT = 0
PIXELS_RGB = 1
PIXELS_RGBA = 2
PIXELS_INK = 3
PIXELS_INDEXED = 4
PIXELS_GREY = 5


class Info(ctypes.Structure):
    """struct torvane_info."""

    _fields_ = [(name, ctypes.c_int) for name in (
        "kind", "planes", "colours", "pages", "width", "height", "row_bytes", "dat_fits",
        "dat_shape", "dat_header_pages", "dat_header_rows", "dat_header_row_bytes")] + [
            ("file_size", ctypes.c_uint64), ("dat_page_bytes", ctypes.c_uint64)]


class DatShape(ctypes.Structure):
    """struct torvane_dat_shape."""

    _fields_ = [("pages", ctypes.c_int), ("rows", ctypes.c_int), ("row_bytes", ctypes.c_int)]


class DrawOptions(ctypes.Structure):
    """struct torvane_draw_options."""

    _fields_ = [("longest_side", ctypes.c_int), ("scale_x", ctypes.c_int),
                ("scale_y", ctypes.c_int), ("pixels", ctypes.c_int)]


class ImageFacts(ctypes.Structure):
    """struct torvane_image."""

    _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32),
                ("pixels", ctypes.c_int), ("row_size", ctypes.c_size_t),
                ("colours", ctypes.c_int),
                ("palette", (ctypes.c_ubyte * 3) * 256)]


READ_AT = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p,
                           ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t))
WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
SKIP_ZEROS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64)
BEGIN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)
PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_int)


class Writer(ctypes.Structure):
    """struct torvane_writer; a callback left out is NULL."""

    _fields_ = [("user", ctypes.c_void_p), ("write", WRITE), ("skip_zeros", SKIP_ZEROS),
                ("begin", BEGIN), ("progress", PROGRESS)]


_picture_p = ctypes.c_void_p
_int_p = ctypes.POINTER(ctypes.c_int)
_SIGNATURES = {
    "torvane_version_number": (ctypes.c_uint, []),
    "torvane_strerror": (ctypes.c_char_p, [ctypes.c_int]),
    "torvane_status_name": (ctypes.c_char_p, [ctypes.c_int]),
    "torvane_open_memory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t,
                                           ctypes.POINTER(_picture_p)]),
    "torvane_open_reader": (ctypes.c_int, [ctypes.c_uint64, READ_AT, ctypes.c_void_p,
                                           ctypes.POINTER(_picture_p)]),
    "torvane_close": (None, [_picture_p]),
    "torvane_error_number": (ctypes.c_int, [_picture_p]),
    "torvane_get_info": (ctypes.c_int, [_picture_p, ctypes.POINTER(Info)]),
    "torvane_dat_shapes": (ctypes.c_int, [_picture_p, ctypes.POINTER(DatShape), ctypes.c_size_t,
                                          ctypes.POINTER(ctypes.c_size_t)]),
    "torvane_set_dat_shape": (ctypes.c_int, [_picture_p, ctypes.c_int, ctypes.c_int,
                                             ctypes.c_int]),
    "torvane_wants_koru_beside": (ctypes.c_int, [_picture_p]),
    "torvane_set_koru_beside": (ctypes.c_int, [_picture_p, ctypes.c_char_p, ctypes.c_size_t]),
    "torvane_set_max_pixels": (ctypes.c_int, [_picture_p, ctypes.c_uint64]),
    "torvane_page_size": (ctypes.c_int, [_picture_p, ctypes.c_int, ctypes.c_int, _int_p, _int_p]),
    "torvane_draw_page_rgb": (ctypes.c_int, [_picture_p, ctypes.c_int, ctypes.c_int,
                                             ctypes.c_void_p, ctypes.c_size_t]),
    "torvane_start_page": (ctypes.c_int, [_picture_p, ctypes.c_int, ctypes.POINTER(DrawOptions),
                                          ctypes.POINTER(ImageFacts)]),
    "torvane_read_rows": (ctypes.c_int, [_picture_p, ctypes.c_void_p, ctypes.c_uint32,
                                         ctypes.POINTER(ctypes.c_uint32)]),
    "torvane_convert": (ctypes.c_int, [_picture_p, ctypes.POINTER(Writer)]),
    "torvane_names": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t,
                                     ctypes.c_char_p, ctypes.c_size_t]),
    "torvane_pick_name": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p),
                                         ctypes.c_size_t]),
}


def _candidates():
    """Where the library may be, in the order tried: the one named by
    TORVANE_LIBRARY alone where it is set, else the one the dynamic linker
    finds, else the one ldconfig's cache knows."""
    named = os.environ.get("TORVANE_LIBRARY")
    if named:
        return [named]
    found = ctypes.util.find_library("torvane")
    return [SONAME] + ([found] if found and found != SONAME else [])


def load():
    """The library with its calls declared; OSError where none loads."""
    failures = []
    for candidate in _candidates():
        try:
            library = ctypes.CDLL(candidate)
        except OSError as error:
            failures.append(str(error))
            continue
        for name, (result, arguments) in _SIGNATURES.items():
            function = getattr(library, name)
            function.restype = result
            function.argtypes = arguments
        version = library.torvane_version_number()
        if version // 10000 != MAJOR_VERSION:
            failures.append("%s is version %d.%d.%d, not %d.x" % (
                candidate, version // 10000, version // 100 % 100, version % 100,
                MAJOR_VERSION))
            continue
        return library
    raise OSError("libtorvane %d cannot be loaded (install libtorvane1, or name the library "
                  "in TORVANE_LIBRARY): %s" % (MAJOR_VERSION, "; ".join(failures)))


LIBRARY = load()
