#pragma once

// A file mapped into memory lends its pages to the conversion, and a page
// that can no longer be read raises SIGBUS when it is touched: another
// program cut the file short under the mapping, or the disk failed. The
// guard's handler puts zero pages in place of the rest of such a mapping and
// records the failure, so that the reading goes on over zeros and ends as a
// read error, rather than the process dying with its target half written. A
// SIGBUS anywhere else ends the process as it would have.

#include <cstddef>

namespace torvane {

namespace bus_error_guard {

// How many mappings can be guarded at once.
constexpr int kGuardSlots = 4;

// Guards the mapping of `length` bytes at `start`, the handler installed
// the first time. Returns the slot, or -1 when every slot is taken: such a
// mapping must not be read.
int guard(const void* start, size_t length);

// Ends the guard of `slot`; called before its mapping is unmapped.
void release(int slot);

// True once a page of the mapping in `slot` could not be read.
bool failed(int slot);

}  // namespace bus_error_guard

}  // namespace torvane
