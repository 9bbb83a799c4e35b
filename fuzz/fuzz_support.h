#pragma once

// What the fuzzers share: the file system they run on, with the input as
// the one source file and targets collected in memory (the fakes of the
// tests), and the checks' helpers.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/file_fakes.h"

namespace torvane {

// Ends the run as a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* property) {
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

// The signed 16-bit little-endian field at `at`, bytes past the input zero.
inline int le16(const uint8_t* data, size_t size, int64_t at) {
  auto byte = [&](int64_t i) -> int {
    return i >= 0 && static_cast<size_t>(i) < size ? data[i] : 0;
  };
  return static_cast<int16_t>(byte(at) | byte(at + 1) << 8);
}

// The file system the fuzzers run on: the input as the one source file,
// under `name`, and targets collected in memory.
inline FakeFileSystem input_file_system(const std::string& name, const uint8_t* data, size_t size) {
  FakeFileSystem files;
  files.files[name] = Bytes(data, data + size);
  return files;
}

}  // namespace torvane
