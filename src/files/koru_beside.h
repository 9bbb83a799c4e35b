#pragma once

// The KORU picture beside a .DAT, as the front ends look for it: the one
// that torvane would have read to write the .DAT ("PIC.DAT" was made of
// "PIC.KRU"), under any ASCII case of its name. Its header settles a
// shape that the .DAT's own header leaves open.

#include <cstdint>
#include <string>
#include <vector>

#include "file_system.h"

namespace torvane {

// The 48 header bytes of the KORU picture beside the .DAT `dat_path`, or
// nothing. A file shorter than its header is no KORU picture, so it is
// never handed over: the .DAT's shape is then settled by its own rules,
// as where no picture lies beside it. A pipe or a device of that name is
// never opened.
std::vector<uint8_t> koru_header_beside(FileSystem& files, const std::string& dat_path);

}  // namespace torvane
