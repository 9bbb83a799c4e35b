#include "names.h"

namespace {

constexpr char kSeparator[] = ".";
constexpr char kSourceExtension[] = ".KRU";
constexpr char kTargetExtension[] = ".DAT";

// find_text reports positions as signed 16-bit numbers, so it can index a
// component only this long. No file system has names this long: a longer
// component is kept whole, and opening it fails.
constexpr size_t kLongestSearchableComponent = INT16_MAX - 1;

size_t last_component_start(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

int16_t find_text(int16_t start, const char* text, const char* pattern) {
  if (pattern[0] == '\0') return -1;
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (text[i] != pattern[0]) continue;
    size_t matched = 1;
    // The text's terminating zero never equals a pattern byte, so this stops
    // at the end of the text.
    while (pattern[matched] != '\0' && text[i + matched] == pattern[matched]) ++matched;
    if (pattern[matched] == '\0') {
      return static_cast<int16_t>(int64_t{start} + static_cast<int64_t>(i) + 1);
    }
  }
  return 0;
}

FileNames derive_names(const std::string& argument) {
  const size_t base = last_component_start(argument);
  std::string name = argument;
  if (name.size() - base <= kLongestSearchableComponent) {
    int16_t position = find_text(0, name.c_str() + base, kSeparator);
    if (position > 0) name.resize(base + static_cast<size_t>(position - 1));
  }
  return FileNames{name + kSourceExtension, name + kTargetExtension};
}

std::string sibling_path(const std::string& path, const std::string& leaf) {
  return path.substr(0, last_component_start(path)) + leaf;
}

std::string directory_to_list(const std::string& path) {
  size_t base = last_component_start(path);
  if (base == 0) return ".";
  return path.substr(0, base);
}

std::string last_component(const std::string& path) {
  return path.substr(last_component_start(path));
}

std::optional<std::string> pick_case_variant(const std::string& wanted,
                                             const std::vector<std::string>& entries) {
  std::optional<std::string> found;
  for (const std::string& entry : entries) {
    if (!equal_ignoring_ascii_case(entry, wanted)) continue;
    if (found) return std::nullopt;
    found = entry;
  }
  return found;
}
