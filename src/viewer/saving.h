#pragma once

// Files that the viewer writes besides the .DAT: each into a target that
// takes its name only once it is whole.

#include <cstddef>
#include <string>

#include "files/file_system.h"
#include "picture_document.h"

namespace torvane::viewer {

SavedFile save_bytes(FileSystem& files, const std::string& name, const void* bytes, size_t size);

// Where page `page` of `picture` goes in `folder`, named as torvane-png
// names it: "PIC.KRU" page 2 is "PIC.KRU-2.png".
std::string page_file_name(const std::string& folder, const std::string& picture, int page);

}  // namespace torvane::viewer
