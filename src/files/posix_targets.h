#pragma once

// The three kinds of target that the POSIX file side writes.
//
// A target under construction is an unnamed file in the target's directory
// (O_TMPFILE), given its name on commit, so that nothing is left behind
// whatever ends the process; where the file system has no unnamed files, a
// temporary file beside the target, renamed over it on commit and removed
// by the cleanup signals. Only a target that replaces a file is synced
// first (where asked), and it takes that file's permission bits, owner and
// group.
//
// A file written in place, as a shell redirection writes it: created or
// emptied when opened, emptied again when discarded or on a cleanup signal.
//
// Standard output: what was written has gone down the pipe, so discarding
// takes nothing back, and committing leaves it open for the next image.

#include <string>

#include "file_system.h"
#include "system_calls.h"

namespace torvane {

CreatedTarget create_posix_target(const std::string& name, SystemCalls& calls,
                                  ReplacedTargets replaced_targets = ReplacedTargets::kSynced);
CreatedTarget open_in_place_target(const std::string& name, SystemCalls& calls);
CreatedTarget standard_output_target(SystemCalls& calls);

}  // namespace torvane
