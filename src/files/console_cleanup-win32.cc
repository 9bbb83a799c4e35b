#include "windows_console_cleanup.h"

namespace torvane {

ConsoleCleanup& ConsoleCleanup::instance() {
  static ConsoleCleanup cleanup;
  return cleanup;
}

ConsoleCleanup::ConsoleCleanup() { SetConsoleCtrlHandler(&ConsoleCleanup::handle, TRUE); }

BOOL WINAPI ConsoleCleanup::handle(DWORD event) {
  ConsoleCleanup& cleanup = instance();
  cleanup.lock_.lock();
  // The temporary files are open to deletion: each goes as the process
  // ends and closes it.
  for (const std::wstring* path : cleanup.temporaries_) DeleteFileW(path->c_str());
  for (HANDLE handle : cleanup.in_place_) {
    LARGE_INTEGER start{};
    if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) SetEndOfFile(handle);
  }
  // The process ends here, with the lock held, so that no write follows
  // the cleanup; the status is the one Windows gives a process that
  // Ctrl-C ended.
  static_cast<void>(event);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace torvane
