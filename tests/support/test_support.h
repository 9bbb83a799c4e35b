#pragma once

// Shared test helpers: the expected message texts, a KORU picture builder,
// a plain per-byte reference converter, temporary directories, and one
// runner for the built binaries. The in-memory fakes are in fakes.h.

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "fakes.h"
#include "torvane/console.h"

namespace torvane {

Bytes bytes_of(const std::string& text);

// The message as a UTF-8 console shows it, line feeds already CR LF, its
// %s and %d filled with `arguments` in order. The texts are typed out here
// once, independently of the code under test.
std::string expected_message(Message message, std::initializer_list<std::string> arguments = {});

// The interpreted fields of a KORU header; the rest is zero.
struct KoruFields {
  int kind = 0x00;
  int row_bytes = 0;
  int rows = 0;
  int pages = 0;
  int page_stride = 0;
  int table_start = 48;
  int table_end = 48;
};

// 48 header bytes with "KORU" at bytes 2 to 5 and the fields put at their
// offsets by hand, independently of the code under test.
Bytes koru_header(const KoruFields& fields);

void put_le16(Bytes& bytes, size_t offset, int value);

// The .DAT that the rules give for `source`, computed byte by byte as
// plainly as possible, or nothing where the source is not a KORU file.
std::optional<Bytes> reference_dat(const Bytes& source);

// The progress lines of a run over `pages` pages, in UTF-8.
std::string progress_text(int pages);

// The message texts converted from UTF-8 by iconv, as expected on a
// Shift_JIS console, and back.
std::string to_shift_jis(const std::string& utf8);
std::string to_utf8(const std::string& shift_jis);

// A picture with a table, two pages and plane bytes that differ everywhere.
Bytes sample_picture(bool four_planes, int row_bytes = 3, int rows = 7, int pages = 2);

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> entries() const;  // sorted, without "." and ".."
  static std::vector<std::string> entries_of(const std::string& directory);

 private:
  std::string path_;
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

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

// Runs the program to its end, standard output captured, standard input
// and standard error as the options say.
BinaryRun run_binary(const std::string& directory, const std::vector<std::string>& arguments,
                     const BinaryOptions& options = {});

}  // namespace torvane
