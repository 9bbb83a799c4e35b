// Names: the converter's names rule, and the one of several names that
// equals a name but for its letter case.

#include "names/names.h"

#include <torvane/torvane.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "names/paths.h"
#include "picture.h"

namespace torvane::api {
namespace {

torvane_status copy_name(const std::string& name, char* into, size_t size) {
  if (into == nullptr) return TORVANE_OK;
  if (name.size() >= size) return TORVANE_ERR_INVALID_ARGUMENT;
  std::memcpy(into, name.c_str(), name.size() + 1);
  return TORVANE_OK;
}

}  // namespace
}  // namespace torvane::api

using namespace torvane;
using namespace torvane::api;

extern "C" {

torvane_status torvane_names(const char* name, char* koru, size_t koru_size, char* dat,
                             size_t dat_size) {
  if (name == nullptr) return TORVANE_ERR_INVALID_ARGUMENT;
  return guarded(nullptr, [&] {
    const FileNames names = derive_names(name);
    const torvane_status status = copy_name(names.source, koru, koru_size);
    return static_cast<Status>(status != TORVANE_OK ? status
                                                    : copy_name(names.target, dat, dat_size));
  });
}

int torvane_pick_name(const char* wanted, const char* const* names, size_t count) {
  if (wanted == nullptr || (names == nullptr && count > 0)) return -1;
  try {
    // Every name is looked at before any is picked: a NULL among them is
    // a wrong call, wherever it lies.
    for (size_t i = 0; i < count; ++i) {
      if (names[i] == nullptr) return -1;
    }
    std::vector<std::string> entries;
    for (size_t i = 0; i < count; ++i) {
      if (std::strcmp(names[i], wanted) == 0) return static_cast<int>(i);
      entries.emplace_back(names[i]);
    }
    const std::optional<std::string> picked = pick_case_variant(wanted, entries);
    if (!picked) return -1;
    return static_cast<int>(std::find(entries.begin(), entries.end(), *picked) - entries.begin());
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
