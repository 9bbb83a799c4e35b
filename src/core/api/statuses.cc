// The statuses: their English texts and stable keys, and the version.

#include <torvane/torvane.h>

#include "common/bounds.h"
#include "common/status.h"

namespace torvane {
namespace {

// guarded() casts the core's Status straight to the public number with no table between, so each
// pair must be equal. A status renumbered on one side alone stops the build here instead of giving
// callers the wrong error.
static_assert(TORVANE_OK == static_cast<int>(Status::kOk));
static_assert(TORVANE_ERR_INVALID_ARGUMENT == static_cast<int>(Status::kInvalidArgument));
static_assert(TORVANE_ERR_NO_MEMORY == static_cast<int>(Status::kNoMemory));
static_assert(TORVANE_ERR_BAD_STATE == static_cast<int>(Status::kBadState));
// The two sides do not always use the same words, as here, so these lines are also where the
// pairing is written down.
static_assert(TORVANE_ERR_READ == static_cast<int>(Status::kReadFailed));
static_assert(TORVANE_ERR_WRITE == static_cast<int>(Status::kWriteFailed));
static_assert(TORVANE_ERR_CANCELLED == static_cast<int>(Status::kCancelled));
static_assert(TORVANE_ERR_MORE_BYTES == static_cast<int>(Status::kMoreBytesNeeded));
static_assert(TORVANE_ERR_NOT_A_PICTURE == static_cast<int>(Status::kNotAPicture));
static_assert(TORVANE_ERR_NOT_KORU == static_cast<int>(Status::kNotKoru));
static_assert(TORVANE_ERR_KORU_HEADER_CUT == static_cast<int>(Status::kKoruHeaderCut));
static_assert(TORVANE_ERR_DAT_TABLE_CUT == static_cast<int>(Status::kDatTableCut));
static_assert(TORVANE_ERR_NO_PAGES == static_cast<int>(Status::kNoPages));
static_assert(TORVANE_ERR_NO_PIXELS == static_cast<int>(Status::kNoPixels));
static_assert(TORVANE_ERR_DAT_DOES_NOT_FIT == static_cast<int>(Status::kDatDoesNotFit));
static_assert(TORVANE_ERR_SHAPE_AMBIGUOUS == static_cast<int>(Status::kShapeAmbiguous));
static_assert(TORVANE_ERR_SHAPE_UNMATCHED == static_cast<int>(Status::kShapeUnmatched));
static_assert(TORVANE_ERR_NO_SUCH_PAGE == static_cast<int>(Status::kNoSuchPage));
static_assert(TORVANE_ERR_PAGE_PAST_END == static_cast<int>(Status::kPagePastEnd));
static_assert(TORVANE_ERR_OVER_PIXEL_LIMIT == static_cast<int>(Status::kOverPixelLimit));
// Ties the count to the last public status. A status added at the end needs its pair above, this
// line moved on to it, and a row in the table below: a missing row would still compile and leave
// null texts.
static_assert(kStatusCount == TORVANE_ERR_OVER_PIXEL_LIMIT + 1);
// A new picture starts with the core's budget, so the default that callers see in the public
// header must be the same number.
static_assert(TORVANE_DEFAULT_MAX_PIXELS == kDefaultPixelBudget);

struct StatusText {
  const char* name;
  const char* english;
};

// By status number. The names are keys that other languages' texts are
// found by: they never change once released.
constexpr StatusText kStatusTexts[kStatusCount] = {
    {"ok", "success"},
    {"invalid_argument", "invalid argument"},
    {"no_memory", "not enough memory"},
    {"bad_state", "call out of order"},
    {"read_failed", "cannot read the file"},
    {"write_failed", "cannot write the .DAT"},
    {"cancelled", "cancelled"},
    {"more_bytes", "more of the file is needed"},
    {"not_a_picture", "not a KORU or .DAT picture"},
    {"not_koru", "not a KORU picture"},
    {"koru_header_cut", "KORU header cut short: under 48 bytes"},
    {"dat_table_cut", ".DAT cut short inside its table"},
    {"no_pages", "no pages to draw"},
    {"no_pixels", "its pages have no pixels"},
    {"dat_does_not_fit", ".DAT cut short or damaged: its pages make no shape its header allows"},
    {"shape_ambiguous", "several shapes fit this .DAT"},
    {"shape_unmatched", "the shape asked for fits none of this .DAT's"},
    {"no_such_page", "no such page"},
    {"page_past_end", "the page lies past the end of the file"},
    {"over_pixel_limit", "the image is over the pixel limit"},
};

}  // namespace
}  // namespace torvane

using namespace torvane;

extern "C" {

// The number the library was built with, which a program can compare with the macro in the header
// it was compiled against.
unsigned torvane_version_number(void) { return TORVANE_VERSION_NUMBER; }

// The range is checked before the table is indexed, so any number gets a text and never null. The
// texts are static: the caller must not free them, and they stay valid after a picture is closed.
const char* torvane_strerror(torvane_status status) {
  if (status < 0 || status >= kStatusCount) return "unknown status";
  return kStatusTexts[status].english;
}

// The answer for a number out of range is not a key of the table, so a lookup of translated texts
// needs its own fallback for it.
const char* torvane_status_name(torvane_status status) {
  if (status < 0 || status >= kStatusCount) return "unknown";
  return kStatusTexts[status].name;
}

}  // extern "C"
