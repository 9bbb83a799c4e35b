// torvane-view.exe: torvane-view [--page N] [--zoom fit|1..8] FILE...,
// its command line in UTF-16 and on in UTF-8, as the GTK viewer's.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "files/windows_names.h"
#include "view_options.h"
#include "viewer_window.h"

using namespace torvane;
using namespace torvane::viewer;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(words[i]));
  LocalFree(words);
  const ParsedViewOptions parsed = parse_view_options(arguments);
  if (!parsed.error.empty() || parsed.options.help) {
    const std::string text = parsed.error.empty() ? view_usage_text() : parsed.error + "\n\n" + view_usage_text();
    MessageBoxW(nullptr, widen(text).c_str(), L"torvane-view",
                parsed.error.empty() ? MB_OK : MB_OK | MB_ICONERROR);
    return parsed.error.empty() ? 0 : 1;
  }
  // The dialogs and the PNG encoder (WIC) are COM's, in this thread's apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (!ViewerWindow::create(instance, parsed.options, show)) return 2;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return static_cast<int>(message.wParam);
}
