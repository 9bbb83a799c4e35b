#pragma once

// Path helpers that both programs share: the parts of a path, and the case
// rule for files copied from DOS media.

#include <optional>
#include <string>
#include <vector>

namespace torvane {

// Where the last component of `path` starts: after its last "/" (on
// Windows, its last "/", "\\" or ":").
size_t last_component_start(const std::string& path);

// `path` with its last component replaced by `leaf`: the name of a file in
// the same directory.
std::string sibling_path(const std::string& path, const std::string& leaf);

// The directory part of `path` to list, "." when it has none.
std::string directory_to_list(const std::string& path);

// The last component of `path`.
std::string last_component(const std::string& path);

// The one entry that equals `wanted` when ASCII letter case is ignored, or
// nothing when no entry or more than one does.
std::optional<std::string> pick_case_variant(const std::string& wanted,
                                             const std::vector<std::string>& entries);

}  // namespace torvane
