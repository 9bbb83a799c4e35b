#include "koru_beside.h"

#include "common/koru_format.h"
#include "names/names.h"

namespace torvane {

std::vector<uint8_t> koru_header_beside(FileSystem& files, const std::string& dat_path) {
  const OpenedSource opened = open_source_any_case(files, derive_names(dat_path).source);
  if (!opened.source) return {};
  std::vector<uint8_t> header(kSourceHeaderSize);
  const int64_t read = opened.source->read_at(0, header.data(), header.size());
  if (read != static_cast<int64_t>(header.size())) return {};
  return header;
}

}  // namespace torvane
