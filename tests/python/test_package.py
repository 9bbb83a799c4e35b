"""The torvane package over the built libtorvane.so.1: its pages against
torvane-png's, its .DAT against torvane's bytes, and what it refuses."""

import errno
import io
import os
import stat
import subprocess
import sys
import unittest

import torvane

from support import (GENERATED, SAMPLES, ScratchTest, dat, koru, rgb_of, torvane_dat,
                     torvane_png_pages)


class PagesAreTorvanePngs(ScratchTest):
    """draw() gives torvane-png's pixels, at full size and scaled down."""

    def pictures(self):
        for path in SAMPLES:
            yield os.path.basename(path), path
        for name, fields in GENERATED:
            yield name, self.write(name.replace(" ", "_") + ".KRU", koru(**fields))

    def test_every_page_at_full_size(self):
        for name, path in self.pictures():
            expected = torvane_png_pages(path)
            with self.subTest(name), torvane.open(path) as picture:
                self.assertEqual(picture.kind, torvane.KORU)
                self.assertEqual(picture.pages, len(expected))
                for page, image in enumerate(expected, 1):
                    self.assertEqual((picture.width, picture.height), image[1:3])
                    self.assertEqual(picture.draw(page), rgb_of(image), "page %d" % page)

    def test_every_page_scaled_down(self):
        for name, path in self.pictures():
            for longest_side in (1, 7, 64):
                expected = torvane_png_pages(path, "--size", str(longest_side))
                with self.subTest(name, longest_side=longest_side), \
                        torvane.open(path) as picture:
                    for page, image in enumerate(expected, 1):
                        self.assertEqual(picture.page_size(page, longest_side), image[1:3])
                        self.assertEqual(picture.draw(page, longest_side), rgb_of(image))

    def test_a_dat_is_black_ink_on_white(self):
        for path in SAMPLES:
            name, dat_path = self.sample_and_its_dat(path)
            with self.subTest(name), torvane.open(dat_path) as picture:
                self.assertEqual((picture.kind, picture.planes, picture.colours),
                                 (torvane.DAT, 1, 2))
                for page, image in enumerate(torvane_png_pages(dat_path), 1):
                    self.assertEqual(picture.draw(page), rgb_of(image))
                    ink = picture.draw_rows(page)
                    self.assertEqual((ink.form, ink.data), ("ink", image[3]))

    def test_bytes_a_path_and_a_file_object_open_alike(self):
        path = SAMPLES[1]
        with open(path, "rb") as file:
            data = file.read()
        with open(path, "rb") as file:
            sources = [path, data, bytearray(data), io.BytesIO(data), file]
            drawn = []
            for source in sources:
                with torvane.open(source) as picture:
                    drawn.append(picture.draw(2))
        self.assertEqual(len(set(drawn)), 1)

    def test_indexed_rows_and_the_palette(self):
        with torvane.open(SAMPLES[0]) as picture:
            rows = picture.draw_rows(1)
            self.assertEqual((rows.form, rows.row_size, len(rows.palette)), ("indexed", 320, 24))
            self.assertEqual(rows.palette, picture.palette)
            rgb = picture.draw(1)
            expected = b"".join(rows.palette[3 * index:3 * index + 3] for index in rows.data)
            self.assertEqual(rgb, expected)


class ConvertWritesTorvanesBytes(ScratchTest):
    """convert() writes what torvane writes, or leaves the target alone."""

    CASES = [(os.path.basename(path)[:-4], None, path) for path in SAMPLES] + [
        (name.replace(" ", "_"), fields, None) for name, fields in GENERATED] + [
        ("no_pages", dict(pages=0), None),
        ("table_without_end", dict(table=((1, 2), (3, 4)), pages=0), None),
        ("pages_past_the_end", dict(pages=3, cut=48 + 8 + 10), None),
    ]

    def test_the_bytes_are_torvanes(self):
        for name, fields, path in self.CASES:
            if path is not None:
                with open(path, "rb") as file:
                    data = file.read()
            else:
                data = koru(**fields)
            self.write(name + ".KRU", data)
            expected = torvane_dat(self.dir, name)
            with self.subTest(name):
                target = os.path.join(self.dir, name + ".py.DAT")
                torvane.convert(os.path.join(self.dir, name + ".KRU"), target)
                with open(target, "rb") as file:
                    self.assertEqual(file.read(), expected)
                torvane.convert(data, target)  # from memory, replacing the last
                with open(target, "rb") as file:
                    self.assertEqual(file.read(), expected)

    def test_a_new_target_is_an_ordinary_file_and_a_replaced_one_keeps_its_mode(self):
        target = os.path.join(self.dir, "PIC.DAT")
        old_mask = os.umask(0o022)
        try:
            torvane.convert(SAMPLES[0], target)
        finally:
            os.umask(old_mask)
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o644)
        os.chmod(target, 0o640)
        torvane.convert(SAMPLES[1], target)
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
        self.assertEqual(self.listing(), ["PIC.DAT"])

    def test_failures_leave_the_target_as_it_was(self):
        text = self.write("NOTES.KRU", b"Notes on the KORU pictures\n" * 3)
        cases = [
            ("the source is no picture", text, "not_koru", None),
            ("the source is a .DAT", self.write("A.DAT", dat(1, 2, 3)), "not_koru", None),
            ("the source is a KORU header cut short", self.write("CUT.KRU", koru()[:47]),
             "not_koru", None),
            ("the target's directory is missing", SAMPLES[0], "write_failed", errno.ENOENT),
        ]
        for what, source, status, error_number in cases:
            target = self.write("KEEP.DAT", b"kept")
            if error_number == errno.ENOENT:
                target = os.path.join(self.dir, "missing", "KEEP.DAT")
            with self.subTest(what):
                with self.assertRaises(torvane.Error) as raised:
                    torvane.convert(source, target)
                self.assertEqual(raised.exception.status, status)
                self.assertEqual(raised.exception.errno, error_number)
                self.assertIsInstance(raised.exception, OSError)
                self.assertEqual(self.listing(),
                                 sorted(["A.DAT", "CUT.KRU", "KEEP.DAT", "NOTES.KRU"]))
                with open(os.path.join(self.dir, "KEEP.DAT"), "rb") as file:
                    self.assertEqual(file.read(), b"kept")

    def test_a_write_that_fails_leaves_no_temporary_and_the_old_target(self):
        # Past the file-size limit every write fails with EFBIG; the signal
        # it would send is ignored, as a program that handles it would.
        target = self.write("FULL.DAT", b"kept")
        script = (
            "import resource, signal, sys, torvane\n"
            "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
            "resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))\n"
            "try:\n"
            "    torvane.convert(sys.argv[1], sys.argv[2])\n"
            "except torvane.Error as error:\n"
            "    print(error.status, error.errno)\n")
        run = subprocess.run([sys.executable, "-c", script, SAMPLES[1], target],
                             stdout=subprocess.PIPE, check=True)
        self.assertEqual(run.stdout.decode().split(), ["write_failed", str(errno.EFBIG)])
        self.assertEqual(self.listing(), ["FULL.DAT"])
        with open(target, "rb") as file:
            self.assertEqual(file.read(), b"kept")

    @unittest.skipIf(os.geteuid() == 0, "root writes read-only files")
    def test_a_read_only_target_is_not_replaced(self):
        target = self.write("RO.DAT", b"kept")
        os.chmod(target, 0o444)
        with self.assertRaises(torvane.Error) as raised:
            torvane.convert(SAMPLES[0], target)
        self.assertEqual((raised.exception.status, raised.exception.errno),
                         ("write_failed", errno.EACCES))
        with open(target, "rb") as file:
            self.assertEqual(file.read(), b"kept")

    def test_a_source_that_is_not_there_is_the_os_error_of_opening_it(self):
        with self.assertRaises(FileNotFoundError):
            torvane.convert(os.path.join(self.dir, "NONE.KRU"), os.path.join(self.dir, "X.DAT"))
        self.assertEqual(self.listing(), [])


class WhatIsRefused(ScratchTest):
    """Errors carry the library's status name, and a picture stays usable."""

    def test_opening_what_cannot_be_used(self):
        cases = [
            ("empty", b"", "not_a_picture"),
            ("text", b"Notes on the KORU pictures\n" * 8, "not_a_picture"),
            ("a .DAT header without its table's end", bytes(8) + b"\x01\x02" * 4,
             "not_a_picture"),
            # The magic, as torvane reads it, but under 48 bytes.
            ("a text that begins with the magic", b"# KORU notes\n", "koru_header_cut"),
            ("a KORU header cut short", koru()[:47], "koru_header_cut"),
            ("a .DAT whose table runs past its end",
             bytes([1, 1, 1, 100, 0, 0, 0, 0]) + b"\x01\x02", "dat_table_cut"),
        ]
        for what, data, status in cases:
            with self.subTest(what):
                with self.assertRaises(torvane.Error) as raised:
                    torvane.open(data)
                self.assertEqual(raised.exception.status, status)

    def test_pictures_that_open_but_do_not_draw(self):
        cases = [
            ("no pages", koru(pages=0), "no_pages", 1),
            ("rows of no bytes", koru(row_bytes=0), "no_pixels", 1),
            ("a page past the end", koru(pages=2, cut=48 + 8 + 4 + 24 + 2), "page_past_end", 2),
            ("no such page", koru(pages=2), "no_such_page", 3),
        ]
        for what, data, status, page in cases:
            with self.subTest(what), torvane.open(data) as picture:
                with self.assertRaises(torvane.Error) as raised:
                    picture.draw(page)
                self.assertEqual(raised.exception.status, status)
                self.assertEqual(picture.kind, torvane.KORU)

    def test_the_pixel_limit(self):
        # 262136 x 32767 pixels declared in a file of 68 bytes.
        bomb = koru(row_bytes=32767, rows=32767, pages=1, stride=0, pixels=bytes(8))
        with torvane.open(bomb) as picture:
            with self.assertRaises(torvane.Error) as raised:
                picture.draw(1)
            self.assertEqual(raised.exception.status, "over_pixel_limit")
            self.assertEqual(picture.page_size(1, 100), (100, 13))
            self.assertEqual(len(picture.draw(1, 100)), 100 * 13 * 3)
        with torvane.open(koru(row_bytes=4, rows=4, pages=1)) as picture:
            picture.max_pixels = 32 * 4 - 1
            with self.assertRaises(torvane.Error):
                picture.draw(1)
            picture.max_pixels = 32 * 4
            self.assertEqual(len(picture.draw(1)), 32 * 4 * 3)

    def test_a_read_that_fails_is_the_pictures_failure_from_then_on(self):
        class FailingFile(io.BytesIO):
            """Reads from page 2 on fail, as a bad disk's would; the open
            reads the first 32 KiB, which hold the header and page 1."""

            def read(self, size=-1):
                if self.tell() >= 48 + 16 + 4 + 32000 + 4:
                    raise OSError(errno.EIO, "Input/output error")
                return super().read(size)

        with open(SAMPLES[1], "rb") as file:
            picture = torvane.open(FailingFile(file.read()))
        with picture:
            for page in (2, 1):
                with self.assertRaises(torvane.Error) as raised:
                    picture.draw(page)
                self.assertEqual((raised.exception.status, raised.exception.errno),
                                 ("read_failed", errno.EIO))

    def test_a_closed_picture(self):
        picture = torvane.open(SAMPLES[0])
        picture.close()
        picture.close()
        with self.assertRaises(ValueError):
            picture.draw(1)


class TheShapeOfADat(ScratchTest):
    """An ambiguous .DAT: its shapes, asked for, or settled by its KORU."""

    def test_ambiguous_until_asked(self):
        path = self.write("ODD.DAT", dat(257, 1, 1))
        with torvane.open(path) as picture:
            self.assertEqual(picture.status, "shape_ambiguous")
            self.assertEqual(picture.shapes(), [(1, 257, 1), (257, 1, 1), (1, 1, 257)])
            with self.assertRaises(torvane.Error) as raised:
                picture.draw(1)
            self.assertIn("1x257x1, 257x1x1, 1x1x257", str(raised.exception))
            picture.set_dat_shape(pages=257)
            self.assertEqual((picture.pages, picture.height, picture.width), (257, 1, 8))
            self.assertEqual(picture.status, "ok")

    def test_settled_by_the_koru_beside_in_any_letter_case(self):
        for koru_name in ("ODD.KRU", "odd.kru"):
            with self.subTest(koru_name):
                self.write(koru_name, koru(planes=3, row_bytes=1, rows=1, pages=257))
                path = self.write("ODD.DAT", dat(257, 1, 1))
                with torvane.open(path) as picture:
                    self.assertEqual((picture.status, picture.pages), ("ok", 257))
                with torvane.open(path, koru_beside=False) as picture:
                    self.assertEqual(picture.status, "shape_ambiguous")
                os.unlink(os.path.join(self.dir, koru_name))

    def test_names_are_torvanes(self):
        self.assertEqual(torvane.names("../pics.v1/PIC.X"),
                         ("../pics.v1/PIC.KRU", "../pics.v1/PIC.DAT"))
        self.assertEqual(torvane.names(b"A.B.C"), (b"A.KRU", b"A.DAT"))


class TheLibraryIsFound(unittest.TestCase):
    """TORVANE_LIBRARY names the library; a wrong one says what failed."""

    def test_a_missing_library_is_named(self):
        environment = dict(os.environ, TORVANE_LIBRARY="/nonexistent/libtorvane.so.1")
        run = subprocess.run([sys.executable, "-c", "import torvane"], env=environment,
                             stderr=subprocess.PIPE, check=False)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"/nonexistent/libtorvane.so.1", run.stderr)
        self.assertIn(b"TORVANE_LIBRARY", run.stderr)


if __name__ == "__main__":
    unittest.main()
