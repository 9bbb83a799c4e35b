#pragma once

// What the front ends over the C library say about a picture: the
// library's words for a status, with the particulars that the picture's
// facts give, as torvane-png, the loaders and the viewers all word them.
// Every front end's message of a picture comes from here, in English, or
// in the user's language once the front end has named its text domain.

#include <torvane/torvane.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torvane {

// The catalogue that these words are translated from: the front end's own
// text domain, bound by it; null (the default) keeps them English, as the
// Qt plugin's log has them.
void use_message_domain(const char* domain);

// The library's word for a status, by its stable key (torvane_status_name):
// the English of each is torvane_strerror's, which a test holds them to.
struct StatusWords {
  const char* key;
  const char* english;
};
std::span<const StatusWords> status_words();

// torvane_strerror's words for `status`, in the user's language.
std::string status_text(torvane_status status);

// What is wrong with the picture whose open (or choice of shape) gave
// `status`, `info` being what torvane_get_info told of it: for example
// "its pages have no pixels: 0 rows of 40 bytes". The two statuses of
// choosing among a .DAT's shapes are worded with their shapes
// (shapes_text) by the caller, who knows how a user chooses.
std::string picture_problem_text(torvane_status status, const torvane_info& info, int error_number);

// "page 3 lies past the end of the file".
std::string page_past_end_text(int page);

// "page 1 is 262136 x 32767 pixels, over the limit of 134217728".
std::string over_pixel_limit_text(int page, int width, int height, uint64_t limit);

// The same, with the limit that `picture` holds page `page` to
// (torvane_pixel_limit): the limit weighs what the file holds of it.
std::string over_pixel_limit_text(torvane_picture* picture, int page, int width, int height);

// "page 1 is 320 x 200 pixels: a scaled size of 20000 x 20000 is over the
// limit of 134217728": the page's own size first, then the size asked for.
std::string scaled_over_pixel_limit_text(int page, int width, int height, int scaled_width,
                                         int scaled_height, uint64_t limit);

// A .DAT whose shape is not chosen: "several shapes fit this .DAT: 1x257x1,
// 257x1x1, 1x1x257", or the shape asked for fitting none, with every fit.
std::string unchosen_shape_text(torvane_status status, const torvane_picture* picture);

// "PAGESxROWSxROW_BYTES, ..." for the first `most` shapes, then "and N more".
std::string shapes_text(const std::vector<torvane_dat_shape>& shapes, size_t most = 12);

// Every shape that torvane_dat_shapes lists for the picture.
std::vector<torvane_dat_shape> listed_shapes(const torvane_picture* picture);

}  // namespace torvane
