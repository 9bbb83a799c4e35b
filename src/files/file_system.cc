/*
 * Searches the directory only when the exact name is missing, so other open errors reach the
 * caller unchanged.
 */
#include "file_system.h"

#include "names/paths.h"

namespace torvane {

OpenedSource open_source_any_case(FileSystem& files, const std::string& name) {
  OpenedSource opened = files.open_source(name);
  if (opened.source || !opened.not_found()) return opened;
  const std::optional<std::string> variant =
      pick_case_variant(last_component(name), files.list_directory(directory_to_list(name)));
  // Still carries the first attempt's ENOENT.
  if (!variant) return opened;
  return files.open_source(sibling_path(name, *variant));
}

}  // namespace torvane
