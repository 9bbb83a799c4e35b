#pragma once

#include <memory>

#include "../core/byte_io.h"
#include "system_calls.h"

namespace torvane {

// A file open for reading as descriptor `fd`, which the source closes. A
// `regular_file` also lends its bytes, mapped into memory a block at a
// time; any other, a pipe or a device, is only read.
std::unique_ptr<ByteSource> posix_source(int fd, SystemCalls& calls, bool regular_file);

}  // namespace torvane
