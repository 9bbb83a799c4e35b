#pragma once

#include <memory>

#include "../core/byte_io.h"
#include "system_calls.h"

namespace torvane {

// A file open for reading as descriptor `fd`, which the source closes.
std::unique_ptr<ByteSource> posix_source(int fd, SystemCalls& calls);

}  // namespace torvane
