#pragma once

// What the Windows files of the seam do with an open handle: write all of
// a buffer, read a pipe whole, read a file on a disk at offsets.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "file_system.h"
#include "windows_names.h"

namespace torvane {

// The errno value for the calling thread's last Win32 error.
inline int last_errno() { return errno_from_windows(GetLastError()); }

// Writes all `size` bytes to `handle` at its position, or reports why not.
IoResult write_handle(HANDLE handle, const uint8_t* bytes, size_t size);

// Reads `handle` to its end into memory, or fails with EFBIG once it has
// delivered more than kHeldSourceLimit bytes.
OpenedSource read_whole(HANDLE handle);

// A file on a disk, read at offsets as the `size` bytes it had when
// opened; the source owns the handle and closes it.
std::unique_ptr<ByteSource> disk_file_source(HANDLE handle, uint64_t size);

}  // namespace torvane
