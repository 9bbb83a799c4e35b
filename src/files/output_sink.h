#pragma once

// Where a program's messages go: standard output or standard error, or a
// recording in the tests.

#include <cstddef>

#include "common/byte_io.h"

namespace torvane {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Writes all bytes or reports why not.
  virtual IoResult write(const char* bytes, size_t size) = 0;
};

// Standard output, standard error, or any other descriptor.
class DescriptorSink : public OutputSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  IoResult write(const char* bytes, size_t size) override;

 private:
  int fd_;
};

}  // namespace torvane
