#pragma once

// Deriving the file names from the command-line argument.

#include <cstdint>
#include <string>

namespace torvane {

// Position of `pattern` in `text`, both zero-terminated, as the DOS tool's
// search gave it: -1 for an empty pattern; i + 1 where i is the index in
// `text` of the first occurrence of the whole pattern; 0 when it does not
// occur. Positions are signed 16-bit numbers: past 32767 they wrap.
int16_t find_text(const char* text, const char* pattern);

struct FileNames {
  std::string source;  // the KORU file: ends in ".KRU"
  std::string target;  // the monochrome file: ends in ".DAT"
};

// The argument's last path component is cut at its first "." and the
// extensions are appended, so a typed extension is always replaced and dots
// in directory names are left alone: "../pics.v1/PIC.X" gives
// "../pics.v1/PIC.KRU" and "../pics.v1/PIC.DAT".
FileNames derive_names(const std::string& argument);

}  // namespace torvane
