#!/usr/bin/env python3
"""Writes windows/torvane.ico, the icon of .kru files in Explorer: the
drawing of share/icons/hicolor/scalable/apps/org.example.torvane.View.svg
(colour bars over a monochrome page behind them) at 16, 32 and 48
pixels, each sampled 4 x 4 times a pixel, as 32-bit images with alpha.
Run it again where that drawing changes: python3 windows/make_icon.py"""
import os
import struct

# The drawing on its 128 x 128 grid: rectangles, the last drawn on top,
# each (x, y, width, height, colour); the dashes of the page behind are
# squares of 4 with gaps of 4.
WHITE, INK = (0xFF, 0xFF, 0xFF), (0x3D, 0x38, 0x46)
SHAPES = [(26, 12, 92, 76, INK), (30, 16, 84, 68, WHITE)]
SHAPES += [(36 + 8 * k, y - 2, 4, 4, INK) for y in range(24, 75, 10) for k in range(9)]
SHAPES += [(12, 42, 88, 72, (0x24, 0x1F, 0x31))]
BARS = [(0xE0, 0x1B, 0x24), (0xF6, 0xD3, 0x2D), (0x33, 0xD1, 0x7A), (0x35, 0x84, 0xE4),
        (0x91, 0x41, 0xAC), WHITE]
SHAPES += [(18, 48 + 10 * i, 76, 10, colour) for i, colour in enumerate(BARS)]


def colour_at(x, y):
    for left, top, width, height, colour in reversed(SHAPES):
        if left <= x < left + width and top <= y < top + height:
            return colour + (0xFF,)
    return (0, 0, 0, 0)


def image(size):
    """A BMP of `size` pixels as an icon holds it: the header with twice the
    height, the rows bottom up in blue, green, red, alpha, and the AND mask."""
    rows = []
    for y in range(size - 1, -1, -1):
        row = bytearray()
        for x in range(size):
            samples = [colour_at((x + (i + 0.5) / 4) * 128 / size, (y + (j + 0.5) / 4) * 128 / size)
                       for i in range(4) for j in range(4)]
            alpha = sum(s[3] for s in samples)
            rgb = [sum(s[c] * s[3] for s in samples) // alpha if alpha else 0 for c in range(3)]
            row += bytes((rgb[2], rgb[1], rgb[0], alpha // 16))
        rows.append(bytes(row))
    mask_row = bytes(((size + 31) // 32) * 4)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + mask_row * size


def main():
    sizes = [16, 32, 48]
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "torvane.ico"), "wb") as f:
        f.write(out)


main()
