// torvane-png on Windows: the command line comes in UTF-16 (wmain) and goes
// on in UTF-8, as on Linux; the messages, in English, go to the console in
// UTF-16 or, redirected, in the console's code page where it holds the
// names, else in UTF-8 (WindowsTextSink).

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

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(narrow(argv[i]));

  WindowsTextSink standard_output(WindowsTextSink::Stream::kOutput);
  WindowsTextSink standard_error(WindowsTextSink::Stream::kError);
  // The texts are English, which every code page holds; only the names
  // in them may not. Redirected, the messages go in the console's code
  // page where it holds every name given, and else in UTF-8, the bytes of
  // Linux torvane-png, so that no name becomes question marks. One code
  // page for the whole run, so that a log is read in one.
  std::string names;
  for (const std::string& argument : arguments) names += argument;
  for (WindowsTextSink* sink : {&standard_output, &standard_error})
    if (!sink->is_console() && !code_page_holds(sink->code_page(), names))
      sink->write_in_code_page(CP_UTF8);
  // A page is drawn from its picture and can be drawn again: a replaced
  // page is not flushed to the disk, which would wait for it at every page.
  WindowsFileSystem files(ReplacedTargets::kUnsynced);
  const int status = run_torvane_png(arguments, files, standard_output, standard_error);
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
