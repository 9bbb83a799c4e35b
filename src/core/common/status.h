#pragma once

// How an operation of the core ended: done, or why not. There is one list
// for every part, and its numbers are those of the public library's
// statuses (include/torvane/torvane.h), so that a status crosses the C API
// as it is; the library checks that the two agree.

namespace torvane {

enum class Status : int {
  kOk = 0,
  kInvalidArgument = 1,  // a null pointer, or a value out of its range
  kNoMemory = 2,
  kBadState = 3,         // a call out of order: rows before a page was started
  kReadFailed = 4,       // the source reported an I/O error, with its errno value
  kWriteFailed = 5,      // the target could not be written, or had no room
  kCancelled = 6,        // the caller asked to stop
  kMoreBytesNeeded = 7,  // bytes handed over a piece at a time: not enough yet
  kNotAPicture = 8,      // neither the KORU magic nor a .DAT header and table
  kNotKoru = 9,          // converting: bytes 2 to 5 are not "KORU", or the header is cut
  kKoruHeaderCut = 10,   // the magic, but fewer than 48 bytes
  kDatTableCut = 11,     // a .DAT header whose table the file cuts short
  kNoPages = 12,         // pages of 0 or less
  kNoPixels = 13,        // rows or row_bytes of 0 or less: pages without pixels
  kDatDoesNotFit = 14,   // the .DAT's page bytes make no shape its header allows
  kShapeAmbiguous = 15,  // several shapes fit the .DAT, and no rule picks one
  kShapeUnmatched = 16,  // the shape asked for agrees with no fit
  kNoSuchPage = 17,      // a page number past the picture's pages
  kPagePastEnd = 18,     // the page lies wholly past the end of the file
  kOverPixelLimit = 19,  // the image asked for is over the pixel limit
};

// One past the largest status.
constexpr int kStatusCount = 20;

}  // namespace torvane
