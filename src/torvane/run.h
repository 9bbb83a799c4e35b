#pragma once

// The run sequence: the one place that prints messages and picks the exit
// status.

#include <string>
#include <vector>

#include "common/source_reader.h"
#include "common/target_writer.h"
#include "console.h"
#include "files/file_system.h"

namespace torvane {

constexpr int kExitSuccess = 0;    // the conversion ran to its end
constexpr int kExitUsage = 1;      // not exactly one argument
constexpr int kExitFileError = 2;  // a file could not be read, made or written

// The sizes of the read and write buffers, and of the blocks borrowed from
// a source that lends its bytes (0: every byte is read through the buffer).
struct BufferSizes {
  size_t read = SourceReader::kDefaultBufferSize;
  size_t write = TargetWriter::kDefaultBufferSize;
  size_t lent = SourceReader::kLentBlockSize;
};

// Converts the picture named by the one argument in `arguments` (the
// command line without the program's name) and returns the exit status.
int run_torvane(const std::vector<std::string>& arguments, FileSystem& files, Console& console,
                const BufferSizes& buffer_sizes = {});

}  // namespace torvane
