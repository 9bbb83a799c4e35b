#include "names.h"

#include "paths.h"

namespace torvane {

namespace {

constexpr char kSeparator[] = ".";
constexpr char kSourceExtension[] = ".KRU";
constexpr char kTargetExtension[] = ".DAT";

// find_text reports positions as signed 16-bit numbers, so it can index a
// component only this long. No file system has names this long: a longer
// component is kept whole, and opening it fails.
constexpr size_t kLongestSearchableComponent = INT16_MAX - 1;

}  // namespace

int16_t find_text(const char* text, const char* pattern) {
  if (pattern[0] == '\0') return -1;
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (text[i] != pattern[0]) continue;
    size_t matched = 1;
    // The text's terminating zero never equals a pattern byte, so this stops
    // at the end of the text.
    while (pattern[matched] != '\0' && text[i + matched] == pattern[matched]) ++matched;
    if (pattern[matched] == '\0') {
      return static_cast<int16_t>(static_cast<int64_t>(i) + 1);
    }
  }
  return 0;
}

FileNames derive_names(const std::string& argument) {
  const size_t base = last_component_start(argument);
  std::string name = argument;
  if (name.size() - base <= kLongestSearchableComponent) {
    int16_t position = find_text(name.c_str() + base, kSeparator);
    if (position > 0) name.resize(base + static_cast<size_t>(position - 1));
  }
  return FileNames{name + kSourceExtension, name + kTargetExtension};
}

}  // namespace torvane
