#pragma once

// Messages on Windows: text in UTF-8 shown in a console whatever its code
// page, or written to a file or a pipe in a code page that holds it.

#include <cstddef>
#include <string_view>

#include "output_sink.h"

namespace torvane {

// Standard output or standard error, for text in UTF-8. A console is
// written in UTF-16 (WriteConsoleW), so that it shows every character
// whatever its code page. Anything else, a file or a pipe, is given the
// text in a code page: the console's output code page (CP932 on Japanese
// Windows, UTF-8 after chcp 65001), or, with no console at all, the OEM
// code page that a console would start with; unless the program picks
// another (write_in_code_page). A character that the code page lacks
// comes out as "?".
class WindowsTextSink : public OutputSink {
 public:
  enum class Stream { kOutput, kError };
  explicit WindowsTextSink(Stream stream);
  IoResult write(const char* bytes, size_t size) override;
  // True when the stream is a console window.
  bool is_console() const { return console_; }
  // The code page that text not written to a console goes out in.
  unsigned code_page() const { return code_page_; }
  void write_in_code_page(unsigned code_page) { code_page_ = code_page; }

 private:
  void* handle_;
  bool console_;
  unsigned code_page_;
};

// Shift_JIS as Windows has it, the DOS tool's own code page.
inline constexpr unsigned kShiftJisCodePage = 932;

// True where every character of `utf8` has bytes of its own in
// `code_page`, none of them a default character or a best fit.
bool code_page_holds(unsigned code_page, std::string_view utf8);

}  // namespace torvane
