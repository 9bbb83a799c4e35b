"""KORU pictures and their .DAT files, read, drawn and converted by libtorvane.

A KORU picture is a page or more of three or four colour bit planes, from
Japanese DOS machines; its .DAT is the monochrome file that the torvane
converter makes of it. This package calls the project's C library,
libtorvane.so.1, through ctypes, so there is nothing to compile:

    import torvane
    with torvane.open("BARS4.KRU") as picture:
        picture.kind, picture.pages, picture.width, picture.height
        rgb = picture.draw(2)                       # page 2, 3 bytes a pixel
        small = picture.draw(1, longest_side=64)    # scaled down by area averaging
    torvane.convert("BARS4.KRU", "BARS4.DAT")       # the bytes torvane writes

The library is the installed one, or the one whose path is in the
environment variable TORVANE_LIBRARY. `import torvane.pillow` lets Pillow's
Image.open read both kinds of picture.

Every file is untrusted: the library reads only what each call needs and
makes an image only within its pixel limit (Picture.max_pixels). What the
library refuses raises torvane.Error, an OSError whose `status` is the
library's name for why, such as "not_a_picture"; a file that cannot be
opened at all raises the OSError that opening it raised.
"""

import collections
import ctypes
import errno
import os
import stat

from . import _library
from ._library import LIBRARY as _lib

__all__ = ["Error", "Picture", "Drawing", "open", "convert", "names", "KORU", "DAT",
           "DEFAULT_MAX_PIXELS"]

__version__ = "1.0.0"

KORU = "KORU"
DAT = "DAT"
_KIND_NAMES = {_library.KORU: KORU, _library.DAT: DAT}

# The library's default pixel limit, 2^27: far above any real page.
DEFAULT_MAX_PIXELS = 1 << 27

# A file that tells no size (a pipe, a device) is read whole, up to this,
# as torvane-png reads one.
_STREAM_LIMIT = 64 << 20

_FORMS = {
    "exact": _library.PIXELS_EXACT,
    "rgb": _library.PIXELS_RGB,
    "rgba": _library.PIXELS_RGBA,
    "ink": _library.PIXELS_INK,
    "indexed": _library.PIXELS_INDEXED,
    "grey": _library.PIXELS_GREY,
}
_FORM_NAMES = {number: name for name, number in _FORMS.items()}


def _text(pointer_result):
    return pointer_result.decode("utf-8", "replace")


def status_name(status):
    """The library's stable key for a status number, such as "no_pages"."""
    return _text(_lib.torvane_status_name(status))


class Error(OSError):
    """What the library refused, and why.

    `status` is the library's key for the failure ("not_a_picture",
    "page_past_end", ...), `code` its number; `errno` is set where a read or
    a write failed, and `filename` where a file was named."""

    def __init__(self, code, filename=None, error_number=0, detail=None):
        text = _text(_lib.torvane_strerror(code))
        if detail:
            text = "%s: %s" % (text, detail)
        if error_number:
            text = "%s: %s" % (text, os.strerror(error_number))
        super().__init__(error_number or None, text)
        if filename is not None:
            self.filename = filename
        self.code = code
        self.status = status_name(code)

    def __str__(self):
        if self.filename is None:
            return self.strerror
        return "%s: %s" % (os.fsdecode(self.filename), self.strerror)


# One drawn page: its size, its form ("indexed", "ink", "grey", "rgb" or
# "rgba"), the bytes of each row, the palette of an indexed page (a bytes
# of red, green and blue for each colour) and the rows themselves.
Drawing = collections.namedtuple("Drawing", "width height form row_size palette data")


def _palette_of(facts):
    return bytes(bytearray(channel for colour in facts.palette[:facts.colours]
                           for channel in colour))


class _FileReader:
    """The library's read callback over a file descriptor or a file object:
    reads only what the library asks for, from where it asks."""

    def __init__(self, read_at):
        self._read_at = read_at
        self.callback = _library.READ_AT(self._call)

    def _call(self, _user, offset, into, count, got):
        # An exception must not cross into C: it becomes the errno it
        # carries, or EIO.
        try:
            done = 0
            while done < count:
                piece = self._read_at(offset + done, count - done)
                if not piece:
                    break
                ctypes.memmove(into + done, piece, len(piece))
                done += len(piece)
            got[0] = done
            return 0
        except OSError as error:
            return error.errno or errno.EIO
        except Exception:  # pylint: disable=broad-except
            return errno.EIO


def _read_whole(read, limit=_STREAM_LIMIT):
    pieces, size = [], 0
    while size <= limit:
        piece = read(min(1 << 20, limit + 1 - size))
        if not piece:
            return b"".join(pieces)
        pieces.append(piece)
        size += len(piece)
    raise OSError(errno.EFBIG, "a stream of over %d bytes: name the file instead" % limit)


class Picture:
    """One KORU picture or .DAT, open in the library.

    kind is KORU or DAT; pages, width and height (pixels at full size) are
    those of its header, or of the shape chosen for a .DAT. status is "ok"
    where its pages can be drawn, else the library's key for why not: a
    KORU picture of no pages still converts, and a .DAT whose shape is
    ambiguous can be given one (set_dat_shape)."""

    def __init__(self, source, filename=None, koru_beside=True):
        self._handle = ctypes.c_void_p()
        self._keep = []  # what the library reads from, while it is open
        self.filename = filename
        try:
            status = self._open_source(source)
        except BaseException:
            self._release()
            raise
        if not self._handle:
            self._release()
            raise Error(status, self.filename)
        self._status = status
        self._refresh()
        # Nothing can be done with these: neither drawn, nor converted, nor
        # given a shape.
        if self._info.kind == 0 or status in (_library.ERR_READ, _library.ERR_NO_MEMORY,
                                              _library.ERR_KORU_HEADER_CUT,
                                              _library.ERR_DAT_TABLE_CUT):
            error = self._error(status)
            self.close()
            raise error
        if koru_beside and isinstance(self.filename, str):
            self.use_koru_beside(self.filename)

    # -- Opening ------------------------------------------------------------

    def _open_source(self, source):
        if isinstance(source, (bytes, bytearray, memoryview)):
            return self._open_bytes(bytes(source))
        if isinstance(source, (str, os.PathLike)):
            self.filename = os.fspath(source)
            file = _builtin_open(source, "rb")
            self._keep.append(file)  # closed with the picture
            return self._open_descriptor(file)
        if hasattr(source, "read"):
            if self.filename is None:
                name = getattr(source, "name", None)
                self.filename = name if isinstance(name, (str, bytes)) else None
            return self._open_file_object(source)
        raise TypeError("torvane.open takes a path, bytes or a binary file, not %s"
                        % type(source).__name__)

    def _open_bytes(self, data):
        self._keep.append(data)
        pointer = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p)
        return _lib.torvane_open_memory(pointer, len(data), ctypes.byref(self._handle))

    def _open_reader(self, size, read_at):
        reader = _FileReader(read_at)
        self._keep.append(reader)
        return _lib.torvane_open_reader(size, reader.callback, None, ctypes.byref(self._handle))

    def _open_descriptor(self, file):
        descriptor = file.fileno()
        facts = os.fstat(descriptor)
        if not stat.S_ISREG(facts.st_mode):
            return self._open_bytes(_read_whole(file.read))
        return self._open_reader(facts.st_size,
                                 lambda offset, count: os.pread(descriptor, count, offset))

    def _open_file_object(self, file):
        seekable = getattr(file, "seekable", None)
        if seekable is None or not seekable():
            return self._open_bytes(_read_whole(file.read))
        size = file.seek(0, os.SEEK_END)

        def read_at(offset, count):
            file.seek(offset)
            return file.read(count)

        return self._open_reader(size, read_at)

    def _refresh(self):
        self._info = _library.Info()
        _lib.torvane_get_info(self._handle, ctypes.byref(self._info))

    def _error(self, status, detail=None):
        error_number = 0
        if status in (_library.ERR_READ, _library.ERR_WRITE):
            error_number = _lib.torvane_error_number(self._handle)
        if status in (_library.ERR_SHAPE_AMBIGUOUS, _library.ERR_SHAPE_UNMATCHED) and detail is None:
            detail = ", ".join("%dx%dx%d" % shape for shape in self.shapes())
        return Error(status, self.filename, error_number, detail)

    def _check(self, status):
        if status != _library.OK:
            raise self._error(status)

    def _live(self):
        if not self._handle:
            raise ValueError("the picture is closed")
        return self._handle

    # -- What it is ---------------------------------------------------------

    @property
    def kind(self):
        """KORU or DAT."""
        return _KIND_NAMES[self._info.kind]

    pages = property(lambda self: self._info.pages, doc="pages, by the header or the shape")
    width = property(lambda self: self._info.width, doc="pixels a row at full size")
    height = property(lambda self: self._info.height, doc="rows a page")
    planes = property(lambda self: self._info.planes, doc="KORU: 3 or 4; DAT: 1")
    colours = property(lambda self: self._info.colours, doc="KORU: 8 or 16; DAT: 2")
    row_bytes = property(lambda self: self._info.row_bytes, doc="bytes a plane of a row")
    file_size = property(lambda self: self._info.file_size, doc="the file's bytes")

    @property
    def status(self):
        """"ok" where the pages can be drawn, else the library's key for why not."""
        return status_name(self._status)

    def shapes(self):
        """A .DAT's shapes left to choose from, as (pages, rows, row_bytes):
        those the rules leave where several fit, else the one chosen."""
        count = ctypes.c_size_t()
        _lib.torvane_dat_shapes(self._live(), None, 0, ctypes.byref(count))
        shapes = (_library.DatShape * count.value)()
        _lib.torvane_dat_shapes(self._handle, shapes, count.value, ctypes.byref(count))
        return [(shape.pages, shape.rows, shape.row_bytes) for shape in shapes[:count.value]]

    def set_dat_shape(self, pages=0, rows=0, row_bytes=0):
        """Asks for a .DAT's shape, each part 0 where it is left open; raises
        Error where that leaves no one shape."""
        self._status = _lib.torvane_set_dat_shape(self._live(), pages, rows, row_bytes)
        self._refresh()
        self._check(self._status)

    def use_koru_beside(self, dat_path):
        """Settles a .DAT's ambiguous shape by the KORU picture that torvane
        would have made it from: beside `dat_path`, by torvane's names rule
        (PIC.DAT: PIC.KRU), in another letter case where no file has that
        name exactly. Nothing happens where none is needed or found."""
        if self._status != _library.ERR_SHAPE_AMBIGUOUS or \
                not _lib.torvane_wants_koru_beside(self._live()):
            return
        header = _koru_header_beside(dat_path)
        if header is not None:
            self._status = _lib.torvane_set_koru_beside(self._handle, header, len(header))
            self._refresh()

    # -- Drawing ------------------------------------------------------------
    @property
    def palette(self):
        """A KORU picture's colours, the same on every page: bytes of red,
        green and blue for each, in index order; None for a .DAT."""
        if self._info.kind != _library.KORU:
            return None
        if getattr(self, "_palette", None) is not None:
            return self._palette
        facts = _library.ImageFacts()
        options = _library.DrawOptions(0, 1, 1, _library.PIXELS_INDEXED)
        # Starting a page tells its palette, whether or not it could be drawn.
        _lib.torvane_start_page(self._live(), 1, ctypes.byref(options), ctypes.byref(facts))
        if facts.colours <= 0:
            self._check(self._status)
        self._palette = _palette_of(facts)
        return self._palette


    @property
    def max_pixels(self):
        """The most pixels an image drawn may have; 0 is no limit."""
        return getattr(self, "_max_pixels", DEFAULT_MAX_PIXELS)

    @max_pixels.setter
    def max_pixels(self, value):
        self._check(_lib.torvane_set_max_pixels(self._live(), value))
        self._max_pixels = value

    def page_size(self, page, longest_side=0):
        """(width, height) of page `page` (from 1) drawn with its longer side
        at most `longest_side` (0: full size). Raises Error where that image
        is over the pixel limit, as drawing it would."""
        width, height = ctypes.c_int(), ctypes.c_int()
        self._check(_lib.torvane_page_size(self._live(), page, longest_side,
                                           ctypes.byref(width), ctypes.byref(height)))
        return width.value, height.value

    def draw(self, page, longest_side=0):
        """Page `page` (from 1) as RGB rows, 3 bytes a pixel with no padding,
        torvane-png's pixels, scaled down by area averaging so that its
        longer side is at most `longest_side` (0: full size)."""
        width, height = self.page_size(page, longest_side)
        rgb = ctypes.create_string_buffer(width * height * 3)
        self._check(_lib.torvane_draw_page_rgb(self._handle, page, longest_side, rgb,
                                               width * 3))
        return rgb.raw

    def draw_rows(self, page, longest_side=0, form="exact"):
        """Page `page` in the form asked: "exact" is its own, indexed for a
        KORU page and ink (one bit a pixel, set is black) for a .DAT, or
        RGB and grey once scaled down; "rgb" and "rgba" are the others.
        Returns a Drawing."""
        options = _library.DrawOptions(longest_side, 1, 1, _FORMS[form])
        facts = _library.ImageFacts()
        self._check(_lib.torvane_start_page(self._live(), page, ctypes.byref(options),
                                            ctypes.byref(facts)))
        row_size, height = facts.row_size, facts.height
        rows = (ctypes.c_char * (row_size * height))()
        base = ctypes.addressof(rows)
        told = ctypes.c_uint32()
        # A call a row: what the loop itself does costs as much as the rows.
        read_rows, handle, told_pointer = _lib.torvane_read_rows, self._handle, ctypes.byref(told)
        y = 0
        while y < height:
            status = read_rows(handle, base + y * row_size, height - y, told_pointer)
            if status != _library.OK:
                raise self._error(status)
            run = told.value
            if run > 1:
                # A run of equal rows comes once: copied down in doubling steps.
                done = 1
                while done < run:
                    step = min(done, run - done)
                    ctypes.memmove(base + (y + done) * row_size, base + y * row_size,
                                   step * row_size)
                    done += step
            y += run
        palette = self.palette if facts.pixels == _library.PIXELS_INDEXED else None
        return Drawing(facts.width, height, _FORM_NAMES[facts.pixels], row_size, palette,
                       rows.raw)

    # -- Converting ---------------------------------------------------------

    def convert(self, target):
        """Writes the .DAT of this KORU picture to the path `target`, byte for
        byte what torvane writes: into a temporary file beside it, renamed
        into place once whole, so that `target` is never half written. A
        file it replaces keeps its permissions. Raises Error with status
        "not_koru" for anything but a KORU picture."""
        _convert_into(self._live(), os.fspath(target), self)

    # -- Closing ------------------------------------------------------------

    def _release(self):
        for kept in self._keep:
            close = getattr(kept, "close", None)
            if close is not None:
                close()
        self._keep = []

    def close(self):
        """Frees the picture; a closed picture only raises ValueError."""
        if self._handle:
            _lib.torvane_close(self._handle)
            self._handle = ctypes.c_void_p()
        self._release()

    def __enter__(self):
        return self

    def __exit__(self, *_exception):
        self.close()

    def __del__(self):
        # At the interpreter's exit the module's names may be gone already.
        try:
            if getattr(self, "_handle", None):
                self.close()
        except Exception:  # pylint: disable=broad-except
            pass

    def __repr__(self):
        if not self._handle:
            return "<torvane.Picture closed>"
        return "<torvane.Picture %s, %d pages of %d x %d, %s>" % (
            self.kind, self.pages, self.width, self.height, self.status)


_builtin_open = open


def open(source, koru_beside=True):  # pylint: disable=redefined-builtin
    """Opens a KORU picture or a .DAT: `source` is a path, bytes, or a
    binary file (read where the library asks, so it must stay open).

    Raises Error where it is neither, is cut short inside its KORU header
    or its .DAT table, or cannot be read. A .DAT opened by
    its path whose shape is ambiguous is settled, where it can be, by the
    KORU picture beside it that torvane would have read (PIC.DAT: PIC.KRU,
    in any letter case), unless `koru_beside` is False."""
    return Picture(source, koru_beside=koru_beside)


def names(name):
    """torvane's names rule: (the KORU picture it reads, the .DAT it
    writes) for the argument `name`: "../pics.v1/PIC.X" gives
    ("../pics.v1/PIC.KRU", "../pics.v1/PIC.DAT")."""
    encoded = os.fsencode(name)
    size = len(encoded) + 5
    koru, dat = ctypes.create_string_buffer(size), ctypes.create_string_buffer(size)
    status = _lib.torvane_names(encoded, koru, size, dat, size)
    if status != _library.OK:
        raise Error(status, name)
    decode = os.fsdecode if isinstance(name, str) else bytes
    return decode(koru.value), decode(dat.value)


def _koru_header_beside(dat_path):
    """The first bytes of the KORU picture beside a .DAT, by torvane's names
    rule and, where no file has that name exactly, in another letter case;
    None where there is none."""
    koru_path, _ = names(dat_path)
    directory, wanted = os.path.split(koru_path)
    try:
        listing = os.listdir(directory or ".")
    except OSError:
        return None
    if wanted not in listing:
        encoded = [os.fsencode(entry) for entry in listing]
        pick = _lib.torvane_pick_name(os.fsencode(wanted),
                                      (ctypes.c_char_p * len(encoded))(*encoded), len(encoded))
        if pick < 0:
            return None
        koru_path = os.path.join(directory, listing[pick])
    try:
        with _builtin_open(koru_path, "rb") as file:
            return file.read(48)
    except OSError:
        return None


class _TargetFile:
    """The library's writer into a temporary file beside the target."""

    def __init__(self, descriptor):
        self.descriptor = descriptor
        self.callbacks = (_library.WRITE(self._write), _library.SKIP_ZEROS(self._skip_zeros))
        self.writer = _library.Writer(None, self.callbacks[0], self.callbacks[1],
                                      _library.BEGIN(), _library.PROGRESS())

    def _write(self, _user, data, size):
        try:
            view = memoryview(ctypes.string_at(data, size))
            while view:
                view = view[os.write(self.descriptor, view):]
            return 0
        except OSError as error:
            return error.errno or errno.EIO

    def _skip_zeros(self, _user, count):
        # A hole where the file system has them: the file is extended to
        # its end once all is written.
        try:
            os.lseek(self.descriptor, count, os.SEEK_CUR)
            return 0
        except OSError as error:
            return error.errno or errno.EIO


def _new_temporary(target):
    directory, base = os.path.split(target)
    for attempt in range(100):
        path = os.path.join(directory, ".%s.%d-%d.tmp" % (base, os.getpid(), attempt))
        try:
            # 0666 less the umask: an ordinary read-write file.
            return path, os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC,
                                 0o666)
        except FileExistsError:
            continue
    raise OSError(errno.EEXIST, "no temporary file could be made beside it", target)


def _convert_into(handle, target, picture):
    try:
        replaced = os.stat(target)
    except FileNotFoundError:
        replaced = None
    except OSError as error:
        raise Error(_library.ERR_WRITE, target, error.errno or errno.EIO) from None
    # torvane refuses to replace a file that may not be written.
    if replaced is not None and not os.access(target, os.W_OK):
        raise Error(_library.ERR_WRITE, target, errno.EACCES)
    try:
        temporary, descriptor = _new_temporary(target)
    except OSError as error:
        raise Error(_library.ERR_WRITE, target, error.errno or errno.EIO) from None
    committed = False
    try:
        sink = _TargetFile(descriptor)
        status = _lib.torvane_convert(handle, ctypes.byref(sink.writer))
        if status != _library.OK:
            if status == _library.ERR_WRITE:
                raise Error(status, target, _lib.torvane_error_number(handle))
            raise picture._error(status)  # pylint: disable=protected-access
        try:
            os.ftruncate(descriptor, os.lseek(descriptor, 0, os.SEEK_CUR))
            if replaced is not None and stat.S_ISREG(replaced.st_mode):
                try:
                    os.fchown(descriptor, replaced.st_uid, replaced.st_gid)
                    os.fchmod(descriptor, replaced.st_mode & 0o7777)
                except OSError:
                    os.fchmod(descriptor, replaced.st_mode & 0o777)
                # The name of a file that was there must never come to hold
                # an empty one after a crash.
                os.fsync(descriptor)
            os.close(descriptor)
            descriptor = -1
            os.replace(temporary, target)
            committed = True
        except OSError as error:
            raise Error(_library.ERR_WRITE, target, error.errno or errno.EIO) from None
    finally:
        if descriptor >= 0:
            os.close(descriptor)
        if not committed:
            try:
                os.unlink(temporary)
            except OSError:
                pass


def convert(source, target):
    """Writes the .DAT of the KORU picture `source` (a path, bytes or a
    binary file) to the path `target`, byte for byte what torvane writes,
    through a temporary file renamed into place. Raises Error with status
    "not_koru" where `source` is no KORU picture, and "write_failed" where
    the target cannot be written; `target` is then as it was."""
    try:
        picture = Picture(source, koru_beside=False)
    except Error as error:
        # What the library's conversion takes is a KORU header, whole.
        if error.code not in (_library.ERR_NOT_A_PICTURE, _library.ERR_KORU_HEADER_CUT,
                              _library.ERR_DAT_TABLE_CUT):
            raise
        raise Error(_library.ERR_NOT_KORU, error.filename) from None
    with picture:
        picture.convert(target)
