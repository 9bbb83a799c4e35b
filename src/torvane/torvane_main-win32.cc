// torvane on Windows: the command line comes in UTF-16 (wmain), so that
// any name a user types arrives whole, and goes on in UTF-8, as on Linux.
// The texts are made in UTF-8 and the console's sink shows them in the
// console's own code page.

#include <string>
#include <vector>

#include "console.h"
#include "files/windows_file_system.h"
#include "files/windows_text_sink.h"
#include "run.h"

using namespace torvane;

namespace {

// Every text that a run may print, as one.
std::string every_text() {
  std::string texts;
  for (int message = 0; message < kMessageCount; ++message)
    texts += utf8_text(static_cast<Message>(message));
  return texts;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  WindowsTextSink standard_output(WindowsTextSink::Stream::kOutput);
  // Redirected, the texts go in the console's code page where it holds
  // them all (932, 65001). In any other (437, 1252) they would come out as
  // question marks: they go as the DOS tool's Shift_JIS bytes instead, as
  // on Linux in a locale whose code set cannot hold them.
  if (!standard_output.is_console() &&
      !code_page_holds(standard_output.code_page(), every_text()))
    standard_output.write_in_code_page(kShiftJisCodePage);
  Console console(standard_output, MessageTexts::for_codeset("UTF-8"),
                  standard_output.is_console());

  WindowsFileSystem files;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(narrow(argv[i]));
  const int status = run_torvane(arguments, files, console);
  console.flush();
  return status;
}
