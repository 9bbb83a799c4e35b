#pragma once

// One runner for the built binaries: started in a directory, with limits,
// another user, and standard input, output and error as a test needs them.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakes.h"
#include "temp_dir.h"

namespace torvane {

struct BinaryRun {
  std::string output;  // everything written to standard output
  std::string errors;  // everything written to standard error, when captured
  int status = -1;     // exit status, or -1 when it did not exit normally
};

struct BinaryOptions {
  std::string locale = "C";                 // LC_ALL for the child
  std::optional<uint64_t> file_size_limit;  // RLIMIT_FSIZE, in bytes
  std::optional<uint64_t> cpu_seconds;      // RLIMIT_CPU: a guard against runs without end
  std::optional<uint64_t> address_space;    // RLIMIT_AS, in bytes
  std::optional<mode_t> umask_value;
  std::optional<std::string> output_path;  // standard output to this file instead of the pipe
  bool close_input_and_output = false;     // start with descriptors 0 and 1 closed
  std::optional<uid_t> user;               // run as this user and its group; needs root
  std::optional<std::string> binary;       // a program to run instead of the build's torvane
  bool capture_errors = false;             // standard error into BinaryRun::errors
  std::optional<Bytes> input;              // standard input from a pipe that delivers these
};

// A user with no rights of its own who can run `binary`, or nothing, with
// the reason in `why_not`, when the tests cannot switch to one.
std::optional<uid_t> unprivileged_user(const std::string& binary, std::string* why_not);

// Root may write anywhere, so a test of what another user cannot do runs
// as such a user, a copy of `binary` put in `bin`, which that user can
// reach wherever the build lies. Sets `options` for that; where the tests
// run as root but cannot switch users, gives the reason.
std::optional<std::string> run_as_unprivileged(const std::string& binary, const TempDir& bin,
                                               BinaryOptions& options);

// The built torvane, started and not yet waited for.
struct SpawnedBinary {
  pid_t pid = -1;
  int output_fd = -1;  // the read end of its standard output
  int error_fd = -1;   // the read end of its standard error, when captured
  int input_fd = -1;   // the write end of its standard input, when piped
};

// Starts the built torvane (or `options.binary`) in `directory` with
// `arguments`, standard output into a pipe (or `options.output_path`). The
// terminating signals are reset to their defaults in the child, as an
// interactive shell leaves them.
SpawnedBinary spawn_binary(const std::string& directory, const std::vector<std::string>& arguments,
                           const BinaryOptions& options = {});

// Waits for a spawned torvane; the raw status as waitpid gives it.
int wait_binary(pid_t pid);

// Whether spawned process `pid` has ended within `seconds`; its wait
// status then. One that has not is still running, and still to be waited for.
std::optional<int> ended_within(pid_t pid, int seconds);

// Runs the program to its end, standard output captured, standard input
// and standard error as the options say.
BinaryRun run_binary(const std::string& directory, const std::vector<std::string>& arguments,
                     const BinaryOptions& options = {});

}  // namespace torvane
