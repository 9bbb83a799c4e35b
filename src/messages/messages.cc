/*
 * Builds the sentences shown for a picture's status: a fixed phrase is looked up in the current
 * text domain, then format_text fills in numbers and names. status_text is the base, turning a
 * status into its phrase by way of kStatusWords, and the longer messages wrap it or bring a format
 * of their own. For shapes, listed_shapes fetches them, shapes_text joins them and
 * unchosen_shape_text puts the status in front. The domain is the one piece of shared state, so
 * use_message_domain has to run before the first message that should be translated.
 */
#include "messages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "translation.h"

namespace torvane {

namespace {

// Kept as a bare pointer, not a copy: the caller's string must stay alive while messages are made.
// It is read at each lookup, so a change counts from the next message.
const char* message_domain = nullptr;

#define _(text) translated(message_domain, text)
// Leaves the literal as it is, so that the table below can be constexpr; the lookup itself waits
// until status_text passes the words to _().
#define N_(text) text
#define P_(one, many, count) translated_plural(message_domain, one, many, count)

// Found by key, not by position, so the order of the rows need not follow the values of
// torvane_status.
constexpr StatusWords kStatusWords[] = {
    {"ok", N_("success")},
    {"invalid_argument", N_("invalid argument")},
    {"no_memory", N_("not enough memory")},
    {"bad_state", N_("call out of order")},
    {"read_failed", N_("cannot read the file")},
    {"write_failed", N_("cannot write the .DAT")},
    {"cancelled", N_("cancelled")},
    {"more_bytes", N_("more of the file is needed")},
    {"not_a_picture", N_("not a KORU or .DAT picture")},
    {"not_koru", N_("not a KORU picture")},
    {"koru_header_cut", N_("KORU header cut short: under 48 bytes")},
    {"dat_table_cut", N_(".DAT cut short inside its table")},
    {"no_pages", N_("no pages to draw")},
    {"no_pixels", N_("its pages have no pixels")},
    {"dat_does_not_fit",
     N_(".DAT cut short or damaged: its pages make no shape its header allows")},
    {"shape_ambiguous", N_("several shapes fit this .DAT")},
    {"shape_unmatched", N_("the shape asked for fits none of this .DAT's")},
    {"no_such_page", N_("no such page")},
    {"page_past_end", N_("the page lies past the end of the file")},
    {"over_pixel_limit", N_("the image is over the pixel limit")},
};

}  // namespace

void use_message_domain(const char* domain) { message_domain = domain; }

std::span<const StatusWords> status_words() { return kStatusWords; }

// A status whose key has no row here still gets words, but the library's own, which do not pass
// through the translation.
std::string status_text(torvane_status status) {
  const char* key = torvane_status_name(status);
  for (const StatusWords& words : kStatusWords) {
    if (std::strcmp(words.key, key) == 0) return _(words.english);
  }
  return torvane_strerror(status);
}

// Only a failed read uses `error_number`, and only the two cases with figures read `info`; the
// rest ignore both.
std::string picture_problem_text(torvane_status status, const torvane_info& info,
                                 int error_number) {
  switch (status) {
    // Where no error number was kept (0), EIO stands in, since strerror(0) describes no failure.
    case TORVANE_ERR_READ:
      // "cannot read: Input/output error", as the programs word a failed
      // read of any file.
      return format_text(_("cannot read: %s"),
                         std::strerror(error_number != 0 ? error_number : EIO));
    // The string behind c_str() is a temporary that lives to the end of the whole return
    // expression, so format_text can still read it.
    case TORVANE_ERR_NO_PIXELS:
      // TRANSLATORS: the first field is "its pages have no pixels".
      return format_text(_("%s: %d rows of %d bytes"), status_text(status).c_str(), info.height,
                         info.row_bytes);
    case TORVANE_ERR_DAT_DOES_NOT_FIT:
      return format_text(_(".DAT cut short or damaged: its %llu bytes of pages make no shape its "
                           "header allows (%d pages, %d rows, %d bytes a row, each plus any "
                           "multiple of 256)"),
                         static_cast<unsigned long long>(info.dat_page_bytes),
                         info.dat_header_pages, info.dat_header_rows, info.dat_header_row_bytes);
    default:
      return status_text(status);
  }
}

std::string page_past_end_text(int page) {
  return format_text(_("page %d lies past the end of the file"), page);
}

std::string over_pixel_limit_text(int page, int width, int height, uint64_t limit) {
  return format_text(_("page %d is %d x %d pixels, over the limit of %llu"), page, width, height,
                     static_cast<unsigned long long>(limit));
}

// `limit` starts at the default, so the message has a defined number even if the call does not set
// one; its status is not looked at.
std::string over_pixel_limit_text(torvane_picture* picture, int page, int width, int height) {
  uint64_t limit = TORVANE_DEFAULT_MAX_PIXELS;
  torvane_pixel_limit(picture, page, &limit);
  return over_pixel_limit_text(page, width, height, limit);
}

std::string scaled_over_pixel_limit_text(int page, int width, int height, int scaled_width,
                                         int scaled_height, uint64_t limit) {
  return format_text(_("page %d is %d x %d pixels: a scaled size of %d x %d is over the limit "
                       "of %llu"),
                     page, width, height, scaled_width, scaled_height,
                     static_cast<unsigned long long>(limit));
}

std::string unchosen_shape_text(torvane_status status, const torvane_picture* picture) {
  // TRANSLATORS: the first field is "several shapes fit this .DAT", the
  // second a list of shapes such as "1x257x1, 257x1x1".
  return format_text(_("%s: %s"), status_text(status).c_str(),
                     shapes_text(listed_shapes(picture)).c_str());
}

// With 14 shapes and `most` 12, twelve are listed and " and 2 more" follows. An empty list gives
// an empty string.
std::string shapes_text(const std::vector<torvane_dat_shape>& shapes, size_t most) {
  std::string text;
  for (size_t i = 0; i < shapes.size() && i < most; ++i) {
    text += (i > 0 ? ", " : "") + std::to_string(shapes[i].pages) + "x" +
            std::to_string(shapes[i].rows) + "x" + std::to_string(shapes[i].row_bytes);
  }
  if (shapes.size() > most) {
    // Cannot wrap below zero, as the size was just found to be larger than `most`.
    const size_t more = shapes.size() - most;
    // TRANSLATORS: after a list of shapes such as "1x400x80, 2x200x80".
    text += format_text(P_(" and %zu more", " and %zu more", more), more);
  }
  return text;
}

// Asks twice: first with no room, to learn the count, then with a vector of that size to be
// filled.
std::vector<torvane_dat_shape> listed_shapes(const torvane_picture* picture) {
  size_t count = 0;
  torvane_dat_shapes(picture, nullptr, 0, &count);
  std::vector<torvane_dat_shape> shapes(count);
  if (count > 0) torvane_dat_shapes(picture, shapes.data(), shapes.size(), &count);
  // The second call writes `count` again; the smaller of the two sizes is kept, so the vector can
  // shrink but never gains blank shapes.
  shapes.resize(std::min(count, shapes.size()));
  return shapes;
}

}  // namespace torvane
