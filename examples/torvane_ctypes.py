#!/usr/bin/env python3
"""torvane-info in Python: libtorvane.so.1 called through ctypes.

    usage: torvane_ctypes.py PICTURE [PAGE.ppm [PICTURE.DAT]]

Prints what the picture is, writes its first page as a PPM image and, for
a KORU picture, its .DAT, as examples/torvane-info.c does. The library is
found as the dynamic linker finds it (LD_LIBRARY_PATH, or the system's
directories), or at the path in the environment variable TORVANE_LIBRARY.
"""

import ctypes
import os
import sys

TORVANE_OK = 0
TORVANE_ERR_WRITE = 5
TORVANE_KORU = 1
TORVANE_DAT = 2


class Info(ctypes.Structure):
    """struct torvane_info, field for field."""

    _fields_ = [(name, ctypes.c_int) for name in (
        "kind", "planes", "colours", "pages", "width", "height", "row_bytes", "dat_fits",
        "dat_shape", "dat_header_pages", "dat_header_rows", "dat_header_row_bytes")] + [
            ("file_size", ctypes.c_uint64), ("dat_page_bytes", ctypes.c_uint64)]


WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
SKIP_ZEROS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64)
BEGIN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)
PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_int)


class Writer(ctypes.Structure):
    """struct torvane_writer: a NULL callback is None."""

    _fields_ = [("user", ctypes.c_void_p), ("write", WRITE), ("skip_zeros", SKIP_ZEROS),
                ("begin", BEGIN), ("progress", PROGRESS)]


def load_library():
    lib = ctypes.CDLL(os.environ.get("TORVANE_LIBRARY", "libtorvane.so.1"))
    picture_p = ctypes.c_void_p
    signatures = {
        "torvane_strerror": (ctypes.c_char_p, [ctypes.c_int]),
        "torvane_status_name": (ctypes.c_char_p, [ctypes.c_int]),
        "torvane_open_memory": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t,
                                               ctypes.POINTER(picture_p)]),
        "torvane_close": (None, [picture_p]),
        "torvane_get_info": (ctypes.c_int, [picture_p, ctypes.POINTER(Info)]),
        "torvane_page_size": (ctypes.c_int, [picture_p, ctypes.c_int, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]),
        "torvane_draw_page_rgb": (ctypes.c_int, [picture_p, ctypes.c_int, ctypes.c_int,
                                                 ctypes.c_char_p, ctypes.c_size_t]),
        "torvane_convert": (ctypes.c_int, [picture_p, ctypes.POINTER(Writer)]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


class TorvaneError(Exception):
    def __init__(self, lib, status):
        super().__init__("%s (%s)" % (lib.torvane_strerror(status).decode(),
                                      lib.torvane_status_name(status).decode()))


def draw_page_ppm(lib, picture, page):
    width, height = ctypes.c_int(), ctypes.c_int()
    status = lib.torvane_page_size(picture, page, 0, ctypes.byref(width), ctypes.byref(height))
    if status != TORVANE_OK:
        raise TorvaneError(lib, status)
    rgb = ctypes.create_string_buffer(width.value * height.value * 3)
    status = lib.torvane_draw_page_rgb(picture, page, 0, rgb, width.value * 3)
    if status != TORVANE_OK:
        raise TorvaneError(lib, status)
    return b"P6\n%d %d\n255\n" % (width.value, height.value) + rgb.raw


def convert(lib, picture):
    pieces = []

    def write(_user, bytes_, size):
        pieces.append(ctypes.string_at(bytes_, size))
        return 0

    # The callbacks must outlive the call: keep them in names.
    write_callback = WRITE(write)
    writer = Writer(None, write_callback, SKIP_ZEROS(), BEGIN(), PROGRESS())
    status = lib.torvane_convert(picture, ctypes.byref(writer))
    if status != TORVANE_OK:
        raise TorvaneError(lib, status)
    return b"".join(pieces)


def main(argv):
    if not 2 <= len(argv) <= 4:
        sys.stderr.write("usage: torvane_ctypes.py PICTURE [PAGE.ppm [PICTURE.DAT]]\n")
        return 2
    lib = load_library()
    with open(argv[1], "rb") as file:
        data = file.read()  # must stay alive while the picture is open
    picture = ctypes.c_void_p()
    status = lib.torvane_open_memory(data, len(data), ctypes.byref(picture))
    if not picture:
        sys.stderr.write("torvane_ctypes.py: %s: %s\n" % (argv[1], TorvaneError(lib, status)))
        return 1
    try:
        info = Info()
        lib.torvane_get_info(picture, ctypes.byref(info))
        kind = {TORVANE_KORU: "KORU", TORVANE_DAT: ".DAT"}.get(info.kind, "?")
        print("kind      %s" % kind)
        print("planes    %d (%d colours)" % (info.planes, info.colours))
        print("pages     %d" % info.pages)
        print("page      %d x %d pixels, %d bytes a row" % (info.width, info.height,
                                                            info.row_bytes))
        print("file      %d bytes" % info.file_size)
        if status != TORVANE_OK:
            raise TorvaneError(lib, status)
        if len(argv) >= 3:
            with open(argv[2], "wb") as out:
                out.write(draw_page_ppm(lib, picture, 1))
        if len(argv) >= 4 and info.kind == TORVANE_KORU:
            dat = convert(lib, picture)
            with open(argv[3], "wb") as out:
                out.write(dat)
    except TorvaneError as error:
        sys.stderr.write("torvane_ctypes.py: %s: %s\n" % (argv[1], error))
        return 1
    finally:
        lib.torvane_close(picture)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
