#pragma once

// Writing the sample and test pictures that the project's generators make.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/koru_format.h"

namespace torvane {

// Writes `bytes` as the whole of the file at `path`; false when that fails.
inline bool write_sample_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

// A source header of `planes` planes; the kind of a three-plane file is a
// space, as any value but 0x25 would do.
inline SourceHeader sample_header(int planes, int row_bytes, int rows, int pages, int page_stride,
                                  int table_start, int table_end) {
  SourceHeader header;
  header.kind = planes == 4 ? kFourPlaneKind : 0x20;
  header.row_bytes = static_cast<int16_t>(row_bytes);
  header.rows = static_cast<int16_t>(rows);
  header.pages = static_cast<int16_t>(pages);
  header.page_stride = static_cast<int16_t>(page_stride);
  header.table_start = static_cast<int16_t>(table_start);
  header.table_end = static_cast<int16_t>(table_end);
  return header;
}

}  // namespace torvane
