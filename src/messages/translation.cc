/*
 * Lookups go through one process-wide catalogue pointer and answer null until use_text_catalogue
 * sets it, so that the callers fall back to English. format_text measures its result before
 * writing it, except on Windows, where format_positional does the work.
 */
#include "translation.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "positional_format.h"
#include "text_catalogue.h"

namespace torvane {

namespace {

const TextCatalogue* installed_catalogue = nullptr;

}  // namespace

void use_text_catalogue(const TextCatalogue* catalogue) { installed_catalogue = catalogue; }

const char* catalogue_text(const char* text) {
  return installed_catalogue != nullptr ? installed_catalogue->find(text) : nullptr;
}

const char* catalogue_plural(const char* one, unsigned long count) {
  return installed_catalogue != nullptr ? installed_catalogue->find_plural(one, count) : nullptr;
}

void bind_text_domain(const char* domain, const char* installed, bool utf8) {
#if TORVANE_NLS
  const char* chosen = std::getenv("TORVANE_LOCALEDIR");
  // An empty TORVANE_LOCALEDIR counts as unset.
  bindtextdomain(domain, chosen != nullptr && *chosen != '\0' ? chosen : installed);
  if (utf8) bind_textdomain_codeset(domain, "UTF-8");
#else
  static_cast<void>(domain);
  static_cast<void>(installed);
  static_cast<void>(utf8);
#endif
}

std::string format_text(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
#ifdef _WIN32
  // Windows' printf, mingw's included, has no numbered fields.
  std::string text = format_positional(format, arguments);
#else
  va_list again;
  // The measuring call uses up `arguments`, so the writing call needs a copy taken before it.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  std::string text;
  // vsnprintf gives a negative length on failure; that, like 0, returns an empty string. Otherwise
  // a length of 7 takes 8 bytes, the last for the terminating zero.
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(again);
#endif
  va_end(arguments);
  return text;
}

}  // namespace torvane
