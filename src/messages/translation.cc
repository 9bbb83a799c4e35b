/*
 * Points gettext at a catalogue directory and formats printf-style text into a std::string of the
 * length it needs.
 */
#include "translation.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace torvane {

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
  va_list again;
  // The measuring pass uses up arguments, so the second pass needs its own copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text;
  // Zero is empty output and a negative length an error; both give an empty string.
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace torvane
