#include "koru_beside.h"

#include <optional>

#include "common/koru_format.h"
#include "names/names.h"
#include "names/paths.h"

namespace torvane {

std::vector<uint8_t> koru_header_beside(FileSystem& files, const std::string& dat_path) {
  std::string name = derive_names(dat_path).source;
  if (files.kind_of(name) == FileKind::kMissing) {
    const std::optional<std::string> variant =
        pick_case_variant(last_component(name), files.list_directory(directory_to_list(name)));
    if (!variant) return {};
    name = sibling_path(name, *variant);
  }
  // A pipe beside would hold the open until a writer came, and a device
  // is no picture.
  if (files.kind_of(name) != FileKind::kRegular) return {};
  const OpenedSource opened = files.open_source(name);
  if (!opened.source) return {};
  std::vector<uint8_t> header(kSourceHeaderSize);
  const int64_t read = opened.source->read_at(0, header.data(), header.size());
  if (read != static_cast<int64_t>(header.size())) return {};
  return header;
}

}  // namespace torvane
