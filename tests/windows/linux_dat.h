#pragma once

// The .DAT that this build's Linux torvane makes of a picture, for the
// Windows programs' tests to draw.

#include <gtest/gtest.h>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace torvane {

inline Bytes linux_dat(const Bytes& picture) {
  TempDir directory;
  write_file(directory.file("PIC.KRU"), picture);
  const BinaryRun run = run_binary(directory.path(), {"PIC"}, {.binary = TORVANE_BINARY});
  EXPECT_EQ(run.status, 0);
  return read_file(directory.file("PIC.DAT"));
}

}  // namespace torvane
