#pragma once

// The whole conversion of a KORU picture into its .DAT, in the order the
// bytes go out: the header read and tested, the .DAT header and table
// (table.h), the room for the whole target reserved, then every page
// (pages.h). Both the torvane command and the web page make their .DAT
// files through this one sequence, so the bytes are the same wherever they
// are made.

#include "pages.h"
#include "source_reader.h"
#include "target_writer.h"

namespace torvane {

// How a conversion ended. The caller turns it into its message.
enum class Conversion {
  kDone,
  kNotKoru,      // bytes 2 to 5 are not "KORU", or the header is cut short
  kReadFailed,   // the source reported an I/O error; source.error() says which
  kWriteFailed,  // the target could not be written, or had no room
};

// Reads the picture from the start of `source`, which holds `source_size`
// bytes, and writes its .DAT through `target`, which is left unfinished: the
// caller calls finish() once it has checked what it needs to. `progress` is
// called before each page.
Conversion convert_picture(SourceReader& source, uint64_t source_size, TargetWriter& target,
                           const PageProgress& progress);

}  // namespace torvane
