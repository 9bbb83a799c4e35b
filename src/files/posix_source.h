#pragma once

#include <cstdint>
#include <memory>

#include "common/byte_io.h"
#include "system_calls.h"

namespace torvane {

// A regular file open for reading as descriptor `fd`, which the source
// closes, read as the `size` bytes it had when it was opened: a file that
// another program grows meanwhile is never read past that size. It also
// lends its bytes, mapped into memory a block at a time.
std::unique_ptr<ByteSource> posix_source(int fd, uint64_t size, SystemCalls& calls);

}  // namespace torvane
