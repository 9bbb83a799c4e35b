/*
 * Writes a finished buffer to a named target, turning a failure into a "NAME: why" text, and
 * builds the file names of saved pages.
 */
#include "saving.h"

#include <cstdint>
#include <cstring>

namespace torvane::viewer {

SavedFile save_bytes(FileSystem& files, const std::string& name, const void* bytes, size_t size) {
  CreatedTarget created = files.create_target(name);
  if (!created.target) return {false, false, name + ": " + std::strerror(created.error)};
  IoResult result = created.target->write(static_cast<const uint8_t*>(bytes), size);
  // Commit runs only after a whole write; if either fails, its own error is the one reported.
  if (result.ok()) result = created.target->commit();
  if (!result.ok()) return {false, false, name + ": " + std::strerror(result.error)};
  return {true, false, {}};
}

std::string page_file_name(const std::string& folder, const std::string& picture, int page) {
  const size_t slash = picture.find_last_of('/');
  const std::string base = slash == std::string::npos ? picture : picture.substr(slash + 1);
  std::string name = folder;
  // An empty folder adds no slash, so the name stays relative and does not land at the root.
  if (!name.empty() && name.back() != '/') name += '/';
  return name + base + "-" + std::to_string(page) + ".png";
}

}  // namespace torvane::viewer
