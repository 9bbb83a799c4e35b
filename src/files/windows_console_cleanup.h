#pragma once

// What Ctrl-C, Ctrl-Break and closing the console window clean up on
// Windows, as the cleanup signals do on POSIX: the temporary files of the
// targets under construction are removed and the files written in place
// are emptied before the process ends.

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace torvane {

// The handler runs on a thread of its own, so one lock keeps it and the
// targets apart: a target never commits, or writes in place, while the
// handler cleans.
class ConsoleCleanup {
 public:
  // The one cleanup, its handler installed on first use.
  static ConsoleCleanup& instance();
  std::mutex& lock() { return lock_; }
  // With lock() held. The path and the handle stay valid until forgotten.
  void remember_temporary(const std::wstring* path) { temporaries_.push_back(path); }
  void forget_temporary(const std::wstring* path) { std::erase(temporaries_, path); }
  void remember_in_place(HANDLE handle) { in_place_.push_back(handle); }
  void forget_in_place(HANDLE handle) { std::erase(in_place_, handle); }

 private:
  ConsoleCleanup();
  static BOOL WINAPI handle(DWORD event);

  std::mutex lock_;
  std::vector<const std::wstring*> temporaries_;
  std::vector<HANDLE> in_place_;
};

}  // namespace torvane
