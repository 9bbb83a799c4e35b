#pragma once

// Marks the texts that people read: torvane-view's own text domain, bound
// in UTF-8 at start (viewer_main.cc), as GTK wants its texts whatever the
// locale's code set. English until then, as the model's tests have them.

#include "messages/translation.h"

namespace torvane::viewer {

inline constexpr char kViewerTextDomain[] = "torvane-view";

}  // namespace torvane::viewer

#define _(text) ::torvane::translated(::torvane::viewer::kViewerTextDomain, text)
#define N_(text) (text)
#define P_(one, many, count) \
  ::torvane::translated_plural(::torvane::viewer::kViewerTextDomain, one, many, count)
