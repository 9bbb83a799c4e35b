#pragma once

// The Windows side of the file seam, through the Win32 calls alone
// (CreateFileW, ReadFile, WriteFile, MoveFileExW), with no POSIX layer
// between. Names cross the seam in UTF-8, as on Linux, and become UTF-16
// here, the form Windows keeps them in.

#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"
#include "output_sink.h"

namespace torvane {

// UTF-8 to UTF-16 and back; an ill-formed sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// `name` as the Win32 calls take it: UTF-16, and, where it is longer than
// the old limit of MAX_PATH, made absolute under the "\\?\" prefix that
// lifts that limit.
std::wstring system_path(const std::string& name);

// The errno value nearest to a Win32 error code, so that the messages
// name a cause in the same words on both systems.
int errno_from_windows(unsigned long error);

// A target is written to a temporary file in its own directory and moved
// over the target's name on commit (ReplaceFileW where a file stands
// there, which keeps its attributes and security, else MoveFileExW with
// write-through). Ctrl-C, Ctrl-Break and closing the console window remove
// the temporary files and empty the files written in place before the
// process ends. Only a target that replaces a file is flushed to the disk
// first, unless `replaced_targets` says otherwise.
//
// Windows' own file systems ignore letter case, across all of Unicode, so
// a name typed in another case than the file's opens it with no search;
// list_directory serves the DOS rule only where a directory was made
// case-sensitive.
class WindowsFileSystem : public FileSystem {
 public:
  explicit WindowsFileSystem(ReplacedTargets replaced_targets = ReplacedTargets::kSynced)
      : replaced_targets_(replaced_targets) {}
  OpenedSource open_source(const std::string& name) override;
  std::vector<std::string> list_directory(const std::string& directory) override;
  CreatedTarget create_target(const std::string& name) override;
  OpenedSource standard_input() override;
  CreatedTarget open_in_place(const std::string& name) override;
  CreatedTarget standard_output() override;
  bool same_file(const std::string& a, const std::string& b) override;
  int make_directories(const std::string& path) override;

 private:
  ReplacedTargets replaced_targets_;
};

// Standard output or standard error, for text in UTF-8. A console is
// written in UTF-16 (WriteConsoleW), so that it shows every character
// whatever its code page; anything else, a file or a pipe, is given the
// text in the console's output code page (CP932 on Japanese Windows, UTF-8
// after chcp 65001), or, with no console at all, in the OEM code page that
// a console would start with.
class WindowsTextSink : public OutputSink {
 public:
  enum class Stream { kOutput, kError };
  explicit WindowsTextSink(Stream stream);
  IoResult write(const char* bytes, size_t size) override;
  // True when the stream is a console window.
  bool is_console() const { return console_; }

 private:
  void* handle_;
  bool console_;
  unsigned code_page_;
};

}  // namespace torvane
