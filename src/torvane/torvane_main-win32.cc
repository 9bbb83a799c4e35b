// torvane on Windows: the command line comes in UTF-16 (wmain), so that
// any name a user types arrives whole, and goes on in UTF-8, as on Linux.
// The texts are made in UTF-8 and the console's sink shows them in the
// console's own code page.

#include <string>
#include <vector>

#include "console.h"
#include "files/windows_file_system.h"
#include "run.h"

using namespace torvane;

int wmain(int argc, wchar_t** argv) {
  WindowsTextSink standard_output(WindowsTextSink::Stream::kOutput);
  Console console(standard_output, MessageTexts::for_codeset("UTF-8"),
                  standard_output.is_console());

  WindowsFileSystem files;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(narrow(argv[i]));
  const int status = run_torvane(arguments, files, console);
  console.flush();
  return status;
}
