/*
 * Passes a descriptor sink's bytes to write_all and returns its result.
 */
#include "output_sink.h"

#include "system_calls.h"

IoResult DescriptorSink::write(const char* bytes, size_t size) {
  return write_all(fd_, bytes, size);
}
