"""What the Python package's tests share: the programs under test, pictures
made here, torvane-png's netpbm images read back, and a scratch directory.

The programs come from the environment that ctest sets (tests/python/
CMakeLists.txt): TORVANE, TORVANE_PNG and TORVANE_EXAMPLES.
"""

import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest

TORVANE = os.environ["TORVANE"]
TORVANE_PNG = os.environ["TORVANE_PNG"]
EXAMPLES = os.environ["TORVANE_EXAMPLES"]
SAMPLES = [os.path.join(EXAMPLES, name) for name in ("BARS3.KRU", "BARS4.KRU")]

HEADER_SIZE = 48
PAGE_LEAD = 4  # the bytes before each page's first row


def koru(planes=4, row_bytes=2, rows=3, pages=2, table=((1, 10), (-1, 0)), seed=1,
         pixels=None, stride=None, table_start=HEADER_SIZE, cut=None):
    """A KORU picture: its header, the table's records (key, value) and
    `pages` pages of random planes, or of the bytes `pixels` where given.
    `stride` overrides the page stride, `cut` keeps only that many bytes."""
    table_end = table_start + 4 * len(table)
    page_bytes = rows * planes * row_bytes
    stride = PAGE_LEAD + page_bytes if stride is None else stride
    header = bytearray(HEADER_SIZE)
    header[0] = 0x25 if planes == 4 else 0x24
    header[2:6] = b"KORU"
    struct.pack_into("<hh", header, 14, row_bytes, rows)
    struct.pack_into("<hh", header, 22, pages, stride)
    struct.pack_into("<hh", header, 36, table_start, table_end)
    body = bytearray(header)
    body += bytes(table_start - HEADER_SIZE)
    for key, value in table:
        body += struct.pack("<hh", key, value)
    # Each page where its offset puts it: pages laid on one another (a
    # stride below a page's size) overwrite the ones before.
    chance = random.Random(seed)
    for page in range(pages):
        start = page * stride + table_end + PAGE_LEAD
        rows_bytes = pixels if pixels is not None else chance.randbytes(page_bytes)
        body += bytes(max(0, start + len(rows_bytes) - len(body)))
        body[start:start + page_bytes] = rows_bytes
    return bytes(body if cut is None else body[:cut])


def dat(pages, rows, row_bytes, table=b"\xff\xff", seed=2):
    """A .DAT of that shape, its header holding the low bytes, random ink."""
    header = bytes([row_bytes & 0xFF, rows & 0xFF, pages & 0xFF])
    header += struct.pack("<h", len(table)) + bytes(3)
    return header + table + random.Random(seed).randbytes(pages * rows * row_bytes)


def read_netpbm(stream):
    """The images of a run of raw PBM, PGM and PPM images, one after
    another: (magic, width, height, pixel bytes) each."""
    images, at = [], 0
    while at < len(stream):
        fields = []
        # A PBM header has no maximum value.
        count = 3 if stream[at:at + 2] == b"P4" else 4
        while len(fields) < count:
            while stream[at:at + 1].isspace():
                at += 1
            end = at
            while end < len(stream) and not stream[end:end + 1].isspace():
                end += 1
            fields.append(stream[at:end])
            at = end
        at += 1  # the one blank after the header
        magic, width, height = fields[0], int(fields[1]), int(fields[2])
        size = {b"P4": (width + 7) // 8, b"P5": width, b"P6": 3 * width}[magic] * height
        images.append((magic.decode(), width, height, stream[at:at + size]))
        at += size
    return images


def torvane_png_pages(path, *options):
    """torvane-png's netpbm images of every page of the picture at `path`."""
    run = subprocess.run([TORVANE_PNG, "--format", "pnm", *options, "-o", "-", path],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if run.returncode != 0:
        raise AssertionError("torvane-png %s failed: %s" % (path, run.stderr.decode()))
    return read_netpbm(run.stdout)


def torvane_dat(directory, name):
    """Runs torvane on NAME.KRU in `directory`; the bytes of NAME.DAT."""
    run = subprocess.run([TORVANE, name], cwd=directory, stdout=subprocess.PIPE, check=False)
    if run.returncode != 0:
        raise AssertionError("torvane %s: status %d" % (name, run.returncode))
    with open(os.path.join(directory, name + ".DAT"), "rb") as file:
        return file.read()


def rgb_of(image):
    """A netpbm image's pixels as RGB bytes: ink black on white, grey spread."""
    magic, width, height, pixels = image
    if magic == "P6":
        return pixels
    if magic == "P5":
        return bytes(value for grey in pixels for value in (grey, grey, grey))
    row_size = (width + 7) // 8
    out = bytearray()
    for y in range(height):
        row = pixels[y * row_size:(y + 1) * row_size]
        for x in range(width):
            out += b"\0\0\0" if row[x // 8] >> (7 - x % 8) & 1 else b"\xff\xff\xff"
    return bytes(out)


class ScratchTest(unittest.TestCase):
    """A test with a temporary directory of its own, `self.dir`."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvane-python-")
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def sample_and_its_dat(self, sample):
        """A copy of the sample picture at `sample` here, and the .DAT that
        torvane makes of it: (its name without extension, the .DAT's path)."""
        name = os.path.basename(sample)[:-4]
        with open(sample, "rb") as file:
            self.write(name + ".KRU", file.read())
        torvane_dat(self.dir, name)
        return name, os.path.join(self.dir, name + ".DAT")

    def listing(self):
        return sorted(os.listdir(self.dir))


# Generated pictures that differ where the code has branches: planes, rows
# wider than the DOS tool's 40 bytes, one row, one page, a table read past
# its end, pages laid apart or on one another.
GENERATED = [
    ("three planes", dict(planes=3, row_bytes=3, rows=5, pages=3)),
    ("four planes", dict(planes=4, row_bytes=2, rows=7, pages=2)),
    ("one row of one byte", dict(planes=4, row_bytes=1, rows=1, pages=1)),
    ("rows wider than 40 bytes", dict(planes=3, row_bytes=45, rows=2, pages=1)),
    ("pages laid apart", dict(planes=4, row_bytes=2, rows=3, pages=3, stride=60)),
    ("every page the same bytes", dict(planes=3, row_bytes=2, rows=3, pages=2, stride=0)),
    ("a longer table", dict(planes=3, row_bytes=1, rows=2, pages=2,
                            table=((3, 10), (7, 5), (300, 511), (2, -3), (-1, 0)))),
    ("a page cut short", dict(planes=4, row_bytes=2, rows=4, pages=2, cut=48 + 8 + 4 + 32 + 4 + 5)),
]
