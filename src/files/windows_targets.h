#pragma once

// The three kinds of target that the Windows file side writes, as the
// POSIX side writes its own (posix_targets.h).
//
// A target under construction is a temporary file in its own directory,
// moved over the target's name on commit: ReplaceFileW where a file stands
// there, which keeps its attributes and security, else MoveFileExW with
// write-through. Zeros past the source's end are holes in a sparse file
// where the volume has them, and the room for the rest is checked before
// the data is written. Only a target that replaces a file is flushed to
// the disk first, where asked.
//
// A file written in place, as a shell redirection writes it: created or
// emptied when opened, emptied again when discarded or on Ctrl-C.
//
// Standard output: what was written has gone down the pipe.

#include <string>

#include "file_system.h"

namespace torvane {

CreatedTarget create_windows_target(const std::string& name, ReplacedTargets replaced_targets);
CreatedTarget open_in_place_windows_target(const std::string& name);
CreatedTarget standard_output_windows_target();

}  // namespace torvane
