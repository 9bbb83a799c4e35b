// torvane-view.exe [--page N] [--zoom fit|1..8] FILE...: the GTK viewer's
// command line, read in UTF-16 and on in UTF-8, in English or Japanese
// after the user's UI language.

// windows.h first: the others take its types.
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "files/windows_names.h"
#include "messages/messages.h"
#include "messages/text_catalogue.h"
#include "messages/translation.h"
#include "resources.h"
#include "version.h"
#include "viewer/texts.h"
#include "viewer_window.h"

using namespace torvane;
using namespace torvane::viewer;

namespace {

// The Japanese catalogue that the program carries (resources.h), where
// the user reads Windows in Japanese; it lives as long as the process.
void use_the_users_language(HINSTANCE instance) {
  if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_JAPANESE) return;
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(kJapaneseCatalogueResource),
                              MAKEINTRESOURCEW(10));  // RT_RCDATA
  HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return;
  static std::optional<TextCatalogue> catalogue =
      TextCatalogue::read({static_cast<const uint8_t*>(bytes), SizeofResource(instance, found)});
  if (!catalogue) return;
  use_text_catalogue(&*catalogue);
  use_message_domain(kViewerTextDomain);
}

// Where the program was started from a console, or with its output
// redirected, the text goes there, as the GTK viewer's does; else to a
// message box, as Windows shows a program's words.
bool write_out(DWORD which, const std::string& text) {
  HANDLE out = GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    out = GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  }
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = widen(text);
    DWORD written = 0;
    return WriteConsoleW(out, wide.data(), DWORD(wide.size()), &written, nullptr) &&
           written == wide.size();
  }
  DWORD written = 0;
  return WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr) &&
         written == text.size();
}

void say(DWORD which, const std::string& text, UINT icon) {
  if (!write_out(which, text))
    MessageBoxW(nullptr, widen(text).c_str(), L"torvane-view", MB_OK | icon);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  use_the_users_language(instance);
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; words && i < count; ++i) arguments.push_back(narrow(words[i]));
  LocalFree(words);
  const ParsedViewOptions parsed = read_command_line(arguments);
  const ViewOptions& options = parsed.options;
  // The GTK viewer's statuses: 2 for a line not understood.
  if (!parsed.error.empty()) {
    say(STD_ERROR_HANDLE, "torvane-view: " + parsed.error + "\n" + command_line_usage(),
        MB_ICONERROR);
    return 2;
  }
  if (options.help) {
    say(STD_OUTPUT_HANDLE, command_line_usage(), MB_ICONINFORMATION);
    return 0;
  }
  if (options.version) {
    say(STD_OUTPUT_HANDLE, std::string("torvane-view ") + TORVANE_VERSION + "\n",
        MB_ICONINFORMATION);
    return 0;
  }
  // The dialogs are COM's, in this thread's apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (!ViewerWindow::create(instance, options, show)) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return static_cast<int>(message.wParam);
}
