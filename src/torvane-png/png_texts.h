#pragma once

// torvane-png's texts, from its own text domain, "torvane", once main has
// bound it (bind_png_texts); English until then, as the tests have them.

#include "messages/translation.h"

namespace torvane {

inline constexpr char kPngTextDomain[] = "torvane";

}  // namespace torvane

#define _(text) ::torvane::translated(::torvane::kPngTextDomain, text)
#define P_(one, many, count) \
  ::torvane::translated_plural(::torvane::kPngTextDomain, one, many, count)
