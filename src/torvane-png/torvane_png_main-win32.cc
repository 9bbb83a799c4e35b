// torvane-png on Windows: the command line comes in UTF-16 (wmain) and goes
// on in UTF-8, as on Linux; the messages, in English, go to the console in
// UTF-16 or, redirected, in the console's code page (WindowsTextSink).

#include <windows.h>

#include <string>
#include <vector>

#include "files/windows_file_system.h"
#include "files/windows_text_sink.h"
#include "png_run.h"

using namespace torvane;

int wmain(int argc, wchar_t** argv) {
  // The PNG encoder is WIC's, a COM component: the process joins COM once,
  // before any page. A failure shows as the encoder's, page by page.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);

  WindowsTextSink standard_output(WindowsTextSink::Stream::kOutput);
  WindowsTextSink standard_error(WindowsTextSink::Stream::kError);
  // A page is drawn from its picture and can be drawn again: a replaced
  // page is not flushed to the disk, which would wait for it at every page.
  WindowsFileSystem files(ReplacedTargets::kUnsynced);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(narrow(argv[i]));
  const int status = run_torvane_png(arguments, files, standard_output, standard_error);
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
