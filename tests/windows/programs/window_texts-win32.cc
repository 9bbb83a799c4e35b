// window_texts: the texts of torvane-view.exe's windows, for its tests
// under wine, where xdotool reads a window's title and no more: each
// top-level window of the viewer's class, its title and then the text of
// each of its child windows (the message shown instead of a page, the
// status bar), one a line, in UTF-8.
//
// usage: window_texts.exe

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Asked of the window itself: GetWindowTextW, across processes, gives
// only what the system holds, which a status bar's text is not.
std::string utf8_text_of(HWND window) {
  constexpr DWORD kMilliseconds = 5000;
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMilliseconds,
                           &length))
    return "(no answer)";
  std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(wide.data()),
                           SMTO_ABORTIFHUNG, kMilliseconds, &copied))
    return "(no answer)";
  wide.resize(static_cast<size_t>(copied));
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), bytes, nullptr,
                      nullptr);
  return text;
}

BOOL CALLBACK print_child(HWND child, LPARAM) {
  std::printf("%s\n", utf8_text_of(child).c_str());
  return TRUE;
}

BOOL CALLBACK print_viewer(HWND window, LPARAM) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) != L"torvane-view") return TRUE;
  std::printf("%s\n", utf8_text_of(window).c_str());
  EnumChildWindows(window, print_child, 0);
  return TRUE;
}

}  // namespace

int wmain() {
  EnumWindows(print_viewer, 0);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
