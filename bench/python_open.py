"""Pillow opening a KORU page through torvane.pillow against Pillow opening
torvane-png's PNG of the same page, Image.open(...).convert("RGB") each,
in turn in one process, so that Python's and Pillow's start-up cost
neither. Prints the medians and the median of the ratios pair by pair.

usage: python_open.py ROUNDS KORU PAGE PNG
"""

import statistics
import sys
import time

from PIL import Image

import torvane.pillow  # noqa: F401  registers the openers


def open_rgb(path, frame):
    with Image.open(path) as image:
        if frame:
            image.seek(frame)
        return image.convert("RGB")


def main(rounds, koru, page, png):
    frame = int(page) - 1
    if open_rgb(koru, frame).tobytes() != open_rgb(png, 0).tobytes():
        raise SystemExit("the pixels differ")
    koru_times, png_times = [], []
    for _ in range(int(rounds)):
        started = time.perf_counter()
        open_rgb(koru, frame)
        middle = time.perf_counter()
        open_rgb(png, 0)
        koru_times.append(middle - started)
        png_times.append(time.perf_counter() - middle)
    ratio = statistics.median(a / b for a, b in zip(koru_times, png_times))
    print("%.3f ms %.3f ms %.2f" % (statistics.median(koru_times) * 1000,
                                    statistics.median(png_times) * 1000, ratio))


if __name__ == "__main__":
    main(*sys.argv[1:])
