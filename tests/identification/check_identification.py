"""The identification kit (share/identification/) on one set of files: the
samples, generated pictures at the edges of the rule, and near-misses.

- file(1) with the kit's Magdir magic names each picture and nothing else,
  with the MIME type image/x-koru; the magic that torvane installs
  (share/torvane/koru.magic) says the same of every file; with the
  system's magic beside it, other formats keep their names;
- the kit's test file and its expected output, in file's tests/ form, are
  what file says, and the test file is the start of korugen's BARS4.KRU;
- the DROID signature, applied as DROID applies one, matches the pictures
  and nothing else.

usage: check_identification.py SOURCE_DIR FILE_PROGRAM
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SOURCE = sys.argv[1]
FILE = sys.argv[2]
KIT = os.path.join(SOURCE, "share", "identification")
MAGDIR = os.path.join(KIT, "file", "Magdir", "koru")
INSTALLED_MAGIC = os.path.join(SOURCE, "share", "torvane", "koru.magic")
SIGNATURE = os.path.join(KIT, "pronom", "koru-signature.xml")
SYSTEM_MAGIC = "/usr/share/misc/magic"


def header(kind=0x25, magic=b"KORU", row_bytes=40, rows=200, pages=2, at=2, size=64):
    """The first bytes of a KORU picture, fields where asked."""
    data = bytearray(size)
    data[0] = kind
    data[at:at + len(magic)] = magic
    if size >= 24:
        struct.pack_into("<H", data, 14, row_bytes & 0xFFFF)
        struct.pack_into("<H", data, 16, rows & 0xFFFF)
        struct.pack_into("<H", data, 22, pages & 0xFFFF)
    return bytes(data)


def picture(planes, row_bytes, rows, pages):
    return "KORU picture, %d planes, %d row bytes, %d rows, %d pages" % (
        planes, row_bytes, rows, pages)


def png():
    # A PNG of one white pixel, written out by hand: signature, IHDR, IDAT, IEND.
    import zlib

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0\xff\xff\xff")) + chunk(b"IEND", b""))


def samples():
    cases = []
    for name, planes in (("BARS3.KRU", 3), ("BARS4.KRU", 4)):
        with open(os.path.join(SOURCE, "examples", name), "rb") as file:
            cases.append((name, file.read(), picture(planes, 40, 200, 2)))
    return cases


# (name, bytes, what file says with the kit's magic, or None: not a picture)
CASES = samples() + [
    # Pictures at the edges of the rule: one field below 2048 is enough.
    ("three planes, kind 0x24", header(kind=0x24), picture(3, 40, 200, 2)),
    ("three planes, kind 0x00", header(kind=0x00), picture(3, 40, 200, 2)),
    ("only row_bytes small", header(row_bytes=2047, rows=2048, pages=2048),
     picture(4, 2047, 2048, 2048)),
    ("only rows small", header(row_bytes=32767, rows=2047, pages=32767),
     picture(4, 32767, 2047, 32767)),
    ("only pages small", header(row_bytes=2048, rows=2048, pages=0), picture(4, 2048, 2048, 0)),
    ("every field zero", header(row_bytes=0, rows=0, pages=0), picture(4, 0, 0, 0)),
    ("just the 24 bytes that decide", header(size=24), picture(4, 40, 200, 2)),
    # Near-misses.
    ("all three fields 2048 or more", header(row_bytes=2048, rows=2048, pages=2048), None),
    ("row_bytes negative", header(row_bytes=-1, rows=1, pages=1), None),
    ("rows negative", header(row_bytes=1, rows=-32768, pages=1), None),
    ("pages negative", header(row_bytes=1, rows=1, pages=-2), None),
    ("the magic in lower case", header(magic=b"koru"), None),
    ("the magic at byte 0", header(magic=b"KORU", at=0), None),
    ("a text that begins with the magic", b"# KORU picture notes\nrows: 200\n", None),
    ("the magic alone", b"\0\0KORU", None),
    ("empty", b"", None),
    ("a .DAT", bytes([40, 200, 2, 4, 0, 0, 0, 0]) + b"\x01\x02\xff\xff" + bytes(16000), None),
    ("a PNG", png(), None),
]


def run_file(magic, path, *options):
    return subprocess.run([FILE, "-b", *options, "-m", magic, path], stdout=subprocess.PIPE,
                          check=True).stdout.decode().rstrip("\n")


# --- DROID's signature, applied as DROID applies one --------------------------------

NAMESPACE = "{http://www.nationalarchives.gov.uk/pronom/SignatureFile}"
FRAGMENT_TOKEN = re.compile(r"\[(!?)([0-9A-Fa-f]{2}):([0-9A-Fa-f]{2})\]|\?\?|([0-9A-Fa-f]{2})")


def fragment_tests(pattern):
    """A fragment's bytes as tests of one byte each: ranges [a:b] (or [!a:b],
    outside it), ?? any byte, or a byte in hex."""
    tests, at = [], 0
    pattern = pattern.replace(" ", "")
    while at < len(pattern):
        token = FRAGMENT_TOKEN.match(pattern, at)
        if token is None:
            raise ValueError("a fragment DROID would not read: %r" % pattern)
        if token.group(2):
            low, high, outside = int(token.group(2), 16), int(token.group(3), 16), token.group(1)
            tests.append(lambda byte, low=low, high=high, outside=outside:
                         (low <= byte <= high) != bool(outside))
        elif token.group(4):
            tests.append(lambda byte, value=int(token.group(4), 16): byte == value)
        else:
            tests.append(lambda byte: True)
        at = token.end()
    return tests


def matches_at(data, at, tests):
    return at + len(tests) <= len(data) and all(test(data[at + i]) for i, test in enumerate(tests))


def subsequence_matches(data, subsequence):
    sequence = fragment_tests(subsequence.find(NAMESPACE + "Sequence").text)
    fragments = sorted(subsequence.findall(NAMESPACE + "RightFragment"),
                       key=lambda fragment: int(fragment.get("Position")))
    if subsequence.findall(NAMESPACE + "LeftFragment"):
        raise ValueError("left fragments are not used by this draft")
    for start in range(int(subsequence.get("SubSeqMinOffset")),
                       int(subsequence.get("SubSeqMaxOffset")) + 1):
        if not matches_at(data, start, sequence):
            continue
        ends = {start + len(sequence)}
        for fragment in fragments:
            tests = fragment_tests(fragment.text)
            ends = {end + gap + len(tests) for end in ends
                    for gap in range(int(fragment.get("MinOffset")),
                                     int(fragment.get("MaxOffset")) + 1)
                    if matches_at(data, end + gap, tests)}
        if ends:
            return True
    return False


def droid_formats(data, signature_file):
    """The PUIDs whose internal signatures match `data`."""
    root = ElementTree.parse(signature_file).getroot()
    matched = set()
    for signature in root.iter(NAMESPACE + "InternalSignature"):
        sequences = signature.findall(NAMESPACE + "ByteSequence")
        if any(sequence.get("Reference") != "BOFoffset" for sequence in sequences):
            raise ValueError("only sequences from the file's start are used by this draft")
        if all(subsequence_matches(data, subsequence) for sequence in sequences
               for subsequence in sequence.findall(NAMESPACE + "SubSequence")):
            matched.add(signature.get("ID"))
    return {form.get("PUID") for form in root.iter(NAMESPACE + "FileFormat")
            if matched & {element.text for element in form.findall(NAMESPACE +
                                                                   "InternalSignatureID")}}


def main():
    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            failures.append("%s: %r, not %r" % (what, got, wanted))

    with tempfile.TemporaryDirectory(prefix="torvane-identification-") as directory:
        for number, (name, data, description) in enumerate(CASES):
            path = os.path.join(directory, "%02d.kru" % number)
            with open(path, "wb") as file:
                file.write(data)
            said = run_file(MAGDIR, path)
            if description is not None:
                expect(name + ", file", said, description)
                expect(name + ", MIME type", run_file(MAGDIR, path, "--mime-type"),
                       "image/x-koru")
                expect(name + ", with the system's magic", run_file(
                    MAGDIR + ":" + SYSTEM_MAGIC, path), description)
            elif said.startswith("KORU"):
                failures.append("%s, file: %r" % (name, said))
            expect(name + ", the installed magic", run_file(INSTALLED_MAGIC, path), said)
            if name == "a PNG":
                expect(name + ", with the system's magic",
                       run_file(MAGDIR + ":" + SYSTEM_MAGIC, path, "--mime-type"), "image/png")
            expect(name + ", DROID", droid_formats(data, SIGNATURE),
                   {"dev/koru"} if description is not None else set())
        print("file(1) and DROID on %d files" % len(CASES))

    # file's own tests: NAME.testfile, and NAME.result, what file -b says.
    tests = os.path.join(KIT, "file", "tests")
    with open(os.path.join(tests, "koru.result")) as file:
        expect("tests/koru.result", run_file(MAGDIR, os.path.join(tests, "koru.testfile")),
               file.read())
    with open(os.path.join(tests, "koru.testfile"), "rb") as test_file, \
            open(os.path.join(SOURCE, "examples", "BARS4.KRU"), "rb") as sample:
        test_bytes = test_file.read()
        expect("tests/koru.testfile, the start of korugen's BARS4.KRU", test_bytes,
               sample.read(len(test_bytes)))

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
