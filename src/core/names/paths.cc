/*
 * Cuts paths at their last separator and matches names the way files copied from DOS media need.
 * The path helpers all take their cut from last_component_start, so the prefix they keep and the
 * leaf they drop join up to the path again.
 */
#include "paths.h"

namespace torvane {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

size_t last_component_start(const std::string& path) {
#ifdef _WIN32
  // Windows takes either slash, and a drive's letter and colon, "C:PIC",
  // ends a directory part too.
  const size_t slash = path.find_last_of("/\\:");
#else
  const size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string sibling_path(const std::string& path, const std::string& leaf) {
  return path.substr(0, last_component_start(path)) + leaf;
}

std::string directory_to_list(const std::string& path) {
  size_t base = last_component_start(path);
  if (base == 0) return ".";
  // Keeps the separator, so "/PIC" lists "/" rather than an empty name.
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
    // A second match ends the search with nothing, even if one of the two is spelled exactly as
    // `wanted`: callers must try the exact name themselves.
    if (found) return std::nullopt;
    found = entry;
  }
  return found;
}

}  // namespace torvane
