"""Pillow opens KORU pictures and .DAT files once this module is imported:

    import torvane.pillow
    from PIL import Image
    with Image.open("BARS4.KRU") as image:      # format "KORU", mode "P"
        image.seek(1)                            # page 2
        image.convert("RGB")                     # torvane-png's pixels
        image.thumbnail((64, 64))                # drawn small by the library

Both are told by their content; the extensions .kru and .dat are only
hints. A KORU picture is mode "P" with its palette, one frame a page; a
.DAT whose shape is settled (torvane.Picture.set_dat_shape tells how one
is chosen) is mode "1", black ink on white paper, format "KORUDAT". draft()
makes load() draw the page scaled down by the library's area averaging, in
RGB (a KORU page) or L (a .DAT page), so that a thumbnail costs what the
file holds. A picture larger than Image.MAX_IMAGE_PIXELS is refused as
Pillow's own formats refuse one, and one over the library's pixel limit
(torvane.DEFAULT_MAX_PIXELS) raises Image.DecompressionBombError when it is
loaded at full size.
"""

import math

from PIL import Image, ImageFile, ImagePalette

import torvane
from . import _library

KORU_FORMAT = "KORU"
DAT_FORMAT = "KORUDAT"
_DECODER = "torvane"

# The identification rule of the MIME type and of file(1)'s magic
# (share/mime/packages/torvane.xml): "KORU" at byte 2; row_bytes, rows and
# pages (signed little-endian 16-bit numbers at 14, 16 and 22) none of them
# negative, and one of them at least below 2048. A text that begins
# "# KORU" has printable bytes there, so it is no picture.
_MAGIC = b"KORU"
_SMALL_FIELD_LIMIT = 2048


def _le16(data, offset):
    return data[offset] | data[offset + 1] << 8


def looks_like_koru(header):
    """Whether the first bytes of a file (48 at least) are a KORU picture's."""
    if len(header) < 24 or header[2:6] != _MAGIC:
        return False
    fields = [_le16(header, offset) for offset in (14, 16, 22)]
    return all(field < 0x8000 for field in fields) and min(fields) < _SMALL_FIELD_LIMIT


def _accept_koru(prefix):
    # Pillow hands over the first 16 bytes: the magic and row_bytes' sign.
    return prefix[2:6] == _MAGIC and (len(prefix) < 16 or prefix[15] < 0x80)


def _accept_dat(prefix):
    # A .DAT's header has three zero bytes at 5; the library tells the rest.
    return len(prefix) >= 8 and prefix[5:8] == b"\0\0\0"


def _set_mode(image, mode):
    # Pillow 10.1 made mode a property over _mode; 9.4 keeps a plain field.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode  # pylint: disable=protected-access
    else:
        image.mode = mode


class _PagesImageFile(ImageFile.ImageFile):
    """Pages of a picture that the library reads, one frame a page."""

    # The file stays open for the pages after the first.
    _close_exclusive_fp_after_loading = False

    def _open_picture(self, expected_kind):
        try:
            picture = torvane.open(self.fp, koru_beside=False)
        except torvane.Error as error:
            raise SyntaxError(str(error)) from None
        if picture.kind != expected_kind:
            picture.close()
            raise SyntaxError("not a %s picture" % expected_kind)
        if isinstance(self.filename, str) and self.filename:
            picture.use_koru_beside(self.filename)
        if picture.status != "ok":
            status = picture.status
            picture.close()
            raise SyntaxError("a %s picture that cannot be drawn: %s" % (expected_kind, status))
        self._picture = picture
        # Pillow lets go of fp once a frame is loaded: kept for the others.
        self._fp = self.fp
        self._size = (picture.width, picture.height)
        self._page = 1
        self._longest_side = 0
        self._drafted_mode = None
        self._set_page(1)

    @property
    def n_frames(self):
        return self._picture.pages

    @property
    def is_animated(self):
        return self._picture.pages > 1

    def _full_mode(self):
        raise NotImplementedError

    def _set_page(self, page):
        self._page = page
        mode = self._drafted_mode or self._full_mode()
        _set_mode(self, mode)
        self.palette = ImagePalette.raw("RGB", self._picture.palette) if mode == "P" else None
        self.tile = [(_DECODER, (0, 0) + self.size, 0, (self, page, self._longest_side))]

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self.fp = self._fp
        self._set_page(frame + 1)

    def tell(self):
        return self._page - 1

    def draft(self, mode, size):
        """Draws the page scaled down, no smaller than `size`, where that is
        smaller than the page: in RGB for a KORU page, L for a .DAT page
        (or RGB where asked)."""
        if not size or len(self.tile) != 1 or self._longest_side:
            return None
        width, height = self._picture.width, self._picture.height
        wanted_width, wanted_height = max(1, size[0]), max(1, size[1])
        if wanted_width >= width and wanted_height >= height:
            return None
        # The library fits the longer side; ask for enough of it that
        # neither side comes out below what was asked.
        scale = max(wanted_width / width, wanted_height / height)
        longest = min(max(width, height), math.ceil(scale * max(width, height)))
        drawn = self._picture.page_size(self._page, longest)
        while (drawn[0] < wanted_width or drawn[1] < wanted_height) and \
                longest < max(width, height):
            longest += 1
            drawn = self._picture.page_size(self._page, longest)
        if drawn == (width, height):
            return None
        self._longest_side = longest
        self._drafted_mode = "RGB" if mode == "RGB" else self._reduced_mode()
        self._size = drawn
        self._set_page(self._page)
        return self.mode, (0, 0) + drawn

    def _reduced_mode(self):
        raise NotImplementedError

    def _close_picture(self):
        picture = getattr(self, "_picture", None)
        if picture is not None:
            picture.close()

    def close(self):
        self._close_picture()
        super().close()


class KoruImageFile(_PagesImageFile):
    """A KORU picture: mode "P", its planes' 8 or 16 colours, a frame a page."""

    format = KORU_FORMAT
    format_description = "KORU picture"

    def _open(self):
        header = self.fp.read(48)
        if not looks_like_koru(header):
            raise SyntaxError("not a KORU picture")
        self._open_picture(torvane.KORU)

    def _full_mode(self):
        return "P"

    def _reduced_mode(self):
        return "RGB"


class DatImageFile(_PagesImageFile):
    """A .DAT that torvane made of a KORU picture, whose shape is settled:
    mode "1", black ink on white paper, a frame a page."""

    format = DAT_FORMAT
    format_description = "monochrome .DAT made of a KORU picture"

    def _open(self):
        self._open_picture(torvane.DAT)

    def _full_mode(self):
        return "1"

    def _reduced_mode(self):
        return "L"


# The rows' raw modes in Pillow, by the library's forms.
_RAW_MODES = {"indexed": "P", "ink": "1;I", "grey": "L", "rgb": "RGB"}


class _PageDecoder(ImageFile.PyDecoder):
    """Draws the frame's page through the library, whole, into the image."""

    _pulls_fd = True

    def decode(self, buffer):
        image, page, longest_side = self.args
        form = "rgb" if image.mode == "RGB" else "exact"
        try:
            drawing = image._picture.draw_rows(page, longest_side, form)  # pylint: disable=protected-access
        except torvane.Error as error:
            if error.code == _library.ERR_OVER_PIXEL_LIMIT:
                raise Image.DecompressionBombError(
                    "page %d of %d x %d pixels is over the limit of %d pixels" % (
                        page, image.size[0], image.size[1],
                        image._picture.max_pixels)) from None  # pylint: disable=protected-access
            raise
        self.set_as_raw(drawing.data, _RAW_MODES[drawing.form])
        return -1, 0


def register():
    """Registers both openers with Pillow; importing this module does it."""
    Image.register_open(KORU_FORMAT, KoruImageFile, _accept_koru)
    Image.register_extensions(KORU_FORMAT, [".kru"])
    Image.register_mime(KORU_FORMAT, "image/x-koru")
    Image.register_open(DAT_FORMAT, DatImageFile, _accept_dat)
    Image.register_extensions(DAT_FORMAT, [".dat"])
    Image.register_decoder(_DECODER, _PageDecoder)


register()
