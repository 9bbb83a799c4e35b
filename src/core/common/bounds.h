#pragma once

// The bounds on the work that a picture can ask for. A KORU or .DAT header
// is a handful of 16-bit fields, so a file of a few dozen bytes can declare
// pages of billions of pixels; every program and front end that makes an
// image at full size, or holds a source in memory, keeps to these, as image
// libraries keep to theirs against decompression bombs.

#include <cstdint>

namespace torvane {

// The most pixels a page's image may have at full size, unless the user
// raises it: 2^27, about 134 million. That lies between the limit at which
// Pillow warns (89 million) and libavif's default (268 million), and far
// above any real page: the widest row the DOS tool handled is 320 pixels,
// and a page of 640 x 32767 pixels is 21 million. A scaled-down image, such
// as a thumbnail, is as small as it is asked to be and needs no budget.
constexpr uint64_t kDefaultPixelBudget = uint64_t{1} << 27;

// Every budget also weighs what the file holds of the page, so that a file
// of a few bytes that declares a huge page costs little: a page of which
// the file holds `held` bytes may have at most 2^22 pixels (a page of
// 2048 x 2048, 12 MiB as RGB) and 8 for each byte held, times the pixels
// each is repeated into. A page the file holds whole is always within it,
// as a byte of a plane is 8 pixels; only no budget at all weighs nothing.
constexpr uint64_t kUnheldPagePixels = uint64_t{1} << 22;
constexpr uint64_t kPixelsPerHeldByte = 8;

constexpr uint64_t weighed_pixel_budget(uint64_t budget, uint64_t held, uint64_t repeats) {
  if (budget == 0) return budget;  // no budget
  // Each factor is at most 2^32 or 2^12 and 2^3: no overflow before the cap.
  const uint64_t weighed = kUnheldPagePixels + kPixelsPerHeldByte * held * repeats;
  return weighed < budget ? weighed : budget;
}

// A budget of 0 is no budget at all.
constexpr uint64_t kNoPixelBudget = 0;

// True when an image of `width` x `height` pixels keeps to `budget`.
constexpr bool within_pixel_budget(uint64_t width, uint64_t height, uint64_t budget) {
  if (budget == kNoPixelBudget || width == 0 || height == 0) return true;
  // width * height <= budget, without the product overflowing.
  return width <= budget && height <= budget / width;
}

// The most bytes held in memory from a source whose size cannot be told
// before it is read: standard input, a pipe, a device. 64 MiB is many times
// any picture of the DOS era; a larger file can be named instead, and is
// then read where it lies.
constexpr uint64_t kHeldSourceLimit = uint64_t{64} << 20;

}  // namespace torvane
