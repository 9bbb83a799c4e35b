"""torvane.pillow in Debian's Pillow: pictures told by content, every page
as torvane-png draws it, seek, draft and thumbnails, bombs and junk."""

import io
import os
import time
import unittest
import warnings

from PIL import Image, UnidentifiedImageError

import torvane
import torvane.pillow

from support import GENERATED, SAMPLES, ScratchTest, dat, koru, rgb_of, torvane_png_pages


def pages_of(image):
    """Each frame of an open image, converted to RGB."""
    frames = []
    for frame in range(image.n_frames):
        image.seek(frame)
        frames.append(image.convert("RGB").tobytes())
    return frames


class KoruPictures(ScratchTest):
    """A KORU picture: format, mode, palette, frames and pixels."""

    def test_bars4_as_the_issue_describes_it(self):
        with Image.open(SAMPLES[1]) as image:
            self.assertEqual((image.format, image.mode, image.size), ("KORU", "P", (320, 200)))
            self.assertEqual((image.n_frames, image.is_animated, image.tell()), (2, True, 0))
            with torvane.open(SAMPLES[1]) as picture:
                self.assertEqual(bytes(image.getpalette()[:48]), picture.palette)
            image.seek(1)
            self.assertEqual(image.tell(), 1)
            with self.assertRaises(EOFError):
                image.seek(2)
            self.assertEqual(Image.MIME[image.format], "image/x-koru")

    def test_every_page_is_torvane_pngs(self):
        pictures = [(os.path.basename(path), path) for path in SAMPLES] + [
            (name, self.write(name.replace(" ", "_") + ".KRU", koru(**fields)))
            for name, fields in GENERATED]
        for name, path in pictures:
            expected = [rgb_of(image) for image in torvane_png_pages(path)]
            with self.subTest(name), Image.open(path) as image:
                self.assertEqual(image.format, "KORU")
                self.assertEqual(pages_of(image), expected)

    def test_pages_in_any_order_and_again(self):
        expected = [rgb_of(image) for image in torvane_png_pages(SAMPLES[0])]
        with Image.open(SAMPLES[0]) as image:
            for frame in (1, 0, 1, 1, 0):
                image.seek(frame)
                self.assertEqual(image.convert("RGB").tobytes(), expected[frame])

    def test_a_file_object_and_a_name_that_says_nothing(self):
        with open(SAMPLES[1], "rb") as file:
            data = file.read()
        path = self.write("picture.bin", data)
        expected = [rgb_of(image) for image in torvane_png_pages(SAMPLES[1])]
        for source in (io.BytesIO(data), path):
            with self.subTest(type(source).__name__), Image.open(source) as image:
                self.assertEqual(pages_of(image), expected)


class DatFiles(ScratchTest):
    """A .DAT whose shape is settled is mode "1", ink black on white."""

    def test_every_page_is_torvane_pngs(self):
        for path in SAMPLES:
            name, dat_path = self.sample_and_its_dat(path)
            expected = torvane_png_pages(dat_path)
            with self.subTest(name), Image.open(dat_path) as image:
                self.assertEqual((image.format, image.mode, image.size, image.n_frames),
                                 ("KORUDAT", "1", (320, 200), 2))
                for frame, page in enumerate(expected):
                    image.seek(frame)
                    self.assertEqual(image.tobytes("raw", "1;I"), page[3])
                    self.assertEqual(image.convert("RGB").tobytes(), rgb_of(page))

    def test_an_ambiguous_shape_is_settled_by_the_koru_beside_or_not_at_all(self):
        path = self.write("ODD.DAT", dat(257, 1, 1))
        with self.assertRaises(UnidentifiedImageError):
            Image.open(path)
        self.write("odd.kru", koru(planes=3, row_bytes=1, rows=1, pages=257))
        with Image.open(path) as image:
            self.assertEqual((image.size, image.n_frames), ((8, 1), 257))


class IdentifiedByContent(ScratchTest):
    """The extension is a hint only: content decides, and junk is refused."""

    def test_what_each_file_opens_as(self):
        png = io.BytesIO()
        Image.new("RGB", (3, 2), (1, 2, 3)).save(png, "PNG")
        with open(SAMPLES[0], "rb") as file:
            bars3 = file.read()
        cases = [
            ("a PNG named .kru", "X.kru", png.getvalue(), "PNG"),
            ("a KORU picture named .dat", "X.dat", bars3, "KORU"),
            ("a .DAT named .kru", "Y.kru", dat(2, 3, 4), "KORUDAT"),
        ]
        for what, name, data, expected in cases:
            with self.subTest(what), Image.open(self.write(name, data)) as image:
                self.assertEqual(image.format, expected)

    def test_junk_is_unidentified(self):
        cases = [
            ("a text that begins with the magic", "X.kru", b"# KORU picture notes\n" * 4),
            ("a text of the magic's words", "N.kru", b"KORU" * 20),
            ("empty", "E.kru", b""),
            ("a KORU header cut short", "C.kru", koru()[:30]),
            ("a KORU picture of no pages", "P.kru", koru(pages=0)),
            ("a KORU picture of rows of no bytes", "R.kru", koru(row_bytes=0)),
            ("negative rows", "M.kru", koru(rows=-3, pixels=b"")),
            ("eight zero bytes", "Z.dat", bytes(8)),
            ("a .DAT that fits no shape", "F.dat", dat(2, 3, 4)[:-1]),
        ]
        for what, name, data in cases:
            with self.subTest(what), self.assertRaises(UnidentifiedImageError):
                Image.open(self.write(name, data))

    def test_a_page_past_the_end_fails_when_it_is_loaded(self):
        with Image.open(self.write("CUT.KRU", koru(pages=2, cut=48 + 8 + 4 + 24 + 2))) as image:
            image.load()
            image.seek(1)
            with self.assertRaises(OSError):
                image.load()


class DraftsAndThumbnails(ScratchTest):
    """draft() draws the page small, by the library's area averaging."""

    def test_draft_draws_what_torvane_png_size_draws(self):
        name, dat_path = self.sample_and_its_dat(SAMPLES[1])
        for path, mode in ((os.path.join(self.dir, name + ".KRU"), "RGB"), (dat_path, "L")):
            # No side below what was asked: the longer side as long as that needs.
            for asked, longest_side in (((64, 40), 64), ((64, 64), 103), ((100, 10), 100),
                                        ((1, 40), 64)):
                expected = torvane_png_pages(path, "--size", str(longest_side))
                with self.subTest(os.path.basename(path), asked=asked), \
                        Image.open(path) as image:
                    drafted = image.draft(None, asked)
                    self.assertEqual(drafted, (mode, (0, 0) + expected[0][1:3]))
                    self.assertEqual((image.mode, image.size), (mode, expected[0][1:3]))
                    self.assertEqual(pages_of(image), [rgb_of(page) for page in expected])

    def test_a_draft_no_smaller_than_the_page_changes_nothing(self):
        with Image.open(SAMPLES[0]) as image:
            self.assertIsNone(image.draft("RGB", (320, 200)))
            self.assertIsNone(image.draft(None, (1000, 1000)))
            self.assertEqual((image.mode, image.size), ("P", (320, 200)))

    def test_draft_after_load_changes_nothing(self):
        with Image.open(SAMPLES[0]) as image:
            image.load()
            self.assertIsNone(image.draft(None, (10, 10)))
            self.assertEqual(image.size, (320, 200))

    def test_thumbnail_of_a_page_over_the_librarys_limit(self):
        # 16384 x 8200 pixels, over the library's 2^27 but under twice
        # Pillow's limit, from a file of a few bytes: drawn whole it is a
        # bomb, drawn small it costs what the file holds.
        path = self.write("HUGE.KRU", koru(row_bytes=2048, rows=8200, pages=1, stride=0,
                                             pixels=b"\xff" * 64))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", Image.DecompressionBombWarning)
            with Image.open(path) as image:
                with self.assertRaises(Image.DecompressionBombError):
                    image.load()
            with Image.open(path) as image:
                started = time.monotonic()
                image.thumbnail((256, 256))
                self.assertLess(time.monotonic() - started, 10)
                self.assertEqual((image.mode, image.size), ("RGB", (256, 128)))


class Bombs(ScratchTest):
    """A header that declares more than Pillow's limit is refused at once."""

    def test_over_pillows_limit(self):
        cases = [
            ("KORU, 262136 x 32767", koru(row_bytes=32767, rows=32767, pages=1, stride=0,
                                          pixels=bytes(8))),
            ("KORU, 32767 pages of 262136 x 2047",
             koru(row_bytes=32767, rows=2047, pages=32767, stride=0, pixels=bytes(8))),
        ]
        for what, data in cases:
            with self.subTest(what):
                started = time.monotonic()
                with self.assertRaises(Image.DecompressionBombError):
                    Image.open(self.write("BOMB.KRU", data))
                self.assertLess(time.monotonic() - started, 1)

    def test_the_limit_is_pillows_own(self):
        data = koru(row_bytes=8, rows=100, pages=1)
        saved = Image.MAX_IMAGE_PIXELS
        self.addCleanup(setattr, Image, "MAX_IMAGE_PIXELS", saved)
        Image.MAX_IMAGE_PIXELS = 64 * 100 // 2 - 1
        with self.assertRaises(Image.DecompressionBombError):
            Image.open(io.BytesIO(data))
        Image.MAX_IMAGE_PIXELS = 64 * 100
        with Image.open(io.BytesIO(data)) as image:
            image.load()


if __name__ == "__main__":
    unittest.main()
