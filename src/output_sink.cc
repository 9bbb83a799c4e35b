/*
 * Passes bytes to write_all on fd_, reducing its outcome to a bool.
 */
#include "output_sink.h"

#include "files.h"

bool DescriptorSink::write(const char* bytes, size_t size) {
  return write_all(fd_, bytes, size).ok();
}
