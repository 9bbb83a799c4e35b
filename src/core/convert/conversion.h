#pragma once

// The whole conversion of a KORU picture into its .DAT, in the order the
// bytes go out: the header read and tested, the .DAT header and table
// (table.h), the room for the whole target reserved, then every page
// (pages.h). Both the torvane command and the web page make their .DAT
// files through this one sequence, so the bytes are the same wherever they
// are made.

#include "common/source_reader.h"
#include "common/target_writer.h"
#include "pages.h"

namespace torvane {

// Reads the picture from the start of `source`, which holds `source_size`
// bytes, and writes its .DAT through `target`, which is left unfinished: the
// caller calls finish() once it has checked what it needs to. `progress` is
// called before each page. Ends in kOk; kNotKoru where bytes 2 to 5 are not
// "KORU" or the header is cut short; kReadFailed, source.error() saying
// why; or kWriteFailed, where the target could not be written or had no room.
Status convert_picture(SourceReader& source, uint64_t source_size, TargetWriter& target,
                       const PageProgress& progress);

}  // namespace torvane
