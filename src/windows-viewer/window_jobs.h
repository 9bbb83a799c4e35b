#pragma once

// The opens, draws and saves that the window asks for, run off its thread:
// one worker takes them in turn, and each is handed back to the window's
// thread by a posted message, whose handler calls finish(). The
// controller asks for one draw at a time, so the pages held are the
// cache's and the one drawn.

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace torvane::viewer {

// Posted to the window when a job's work is done, the job in lParam.
constexpr UINT kJobDoneMessage = WM_APP + 1;

class WindowJobs {
 public:
  explicit WindowJobs(HWND window);
  // Jobs not begun are dropped; the one under way ends first, and its
  // `done` is never called.
  ~WindowJobs();
  WindowJobs(const WindowJobs&) = delete;
  WindowJobs& operator=(const WindowJobs&) = delete;

  // `work` on the worker, then `done` on the window's thread.
  void run(std::function<void()> work, std::function<void()> done);
  // The handler of kJobDoneMessage: calls the job's `done`.
  static void finish(LPARAM job);

 private:
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
  };
  void serve();
  void serve_jobs();

  HWND window_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Job>> waiting_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace torvane::viewer
