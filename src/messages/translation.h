#pragma once

// gettext for the front ends, each in a text domain of its own, as GNU
// hello has it and as gdk-pixbuf's modules keep theirs apart from the
// program that loads them. Where libintl is absent (TORVANE_NLS 0, as on
// Windows), a text is looked up in the catalogue that the program carries
// inside it, where it installed one (use_text_catalogue), and is its
// English self otherwise.
//
// xgettext finds the texts by these keywords (po/CMakeLists.txt):
//   _("text")                   a text translated where it stands
//   N_("text")                  a text marked for a table, translated later
//   P_("one", "many", count)    a text whose words depend on a number
// and a text with printf fields carries "c-format", so that msgfmt --check
// refuses a translation whose fields do not match.

#include <cstdarg>
#include <string>

#ifndef TORVANE_NLS
#define TORVANE_NLS 0
#endif
#if TORVANE_NLS
#include <libintl.h>
#endif

namespace torvane {

class TextCatalogue;

// Without libintl: the catalogue of every domain from here on, or null
// for English. Installed once at start, before any other thread reads a
// text; it must outlive them all.
void use_text_catalogue(const TextCatalogue* catalogue);
// `text`, or `one` for `count`, in the catalogue installed; null where
// there is none or it has no translation.
const char* catalogue_text(const char* text);
const char* catalogue_plural(const char* one, unsigned long count);

// `text` in the language the user reads, from catalogue `domain`; English
// where `domain` is null or has no translation.
__attribute__((format_arg(2))) inline const char* translated(const char* domain, const char* text) {
#if TORVANE_NLS
  return domain != nullptr ? dgettext(domain, text) : text;
#else
  const char* found = domain != nullptr ? catalogue_text(text) : nullptr;
  return found != nullptr ? found : text;
#endif
}

__attribute__((format_arg(2))) inline const char* translated_plural(const char* domain,
                                                                    const char* one,
                                                                    const char* many,
                                                                    unsigned long count) {
#if TORVANE_NLS
  if (domain != nullptr) return dngettext(domain, one, many, count);
#else
  const char* found = domain != nullptr ? catalogue_plural(one, count) : nullptr;
  if (found != nullptr) return found;
#endif
  return count == 1 ? one : many;
}

// Where a program's catalogues lie: TORVANE_LOCALEDIR from the environment
// where it is set, as the tests set it to the build's own catalogues, else
// `installed`, the install prefix's. Binds `domain` there, in UTF-8 where
// `utf8` (GTK and GLib want UTF-8 whatever the locale's code set).
void bind_text_domain(const char* domain, const char* installed, bool utf8);

// printf into a string: translations move fields with %1$s, %2$d.
__attribute__((format(printf, 1, 2))) std::string format_text(const char* format, ...);

}  // namespace torvane
