/*
 * Runs queued jobs one at a time on a worker thread and passes each finished one, as a raw pointer
 * in a posted message, to finish() on the window's thread; mutex_ guards waiting_ and stopping_.
 */
#include "window_jobs.h"

#include <objbase.h>

namespace torvane::viewer {

// worker_ is declared last, so the queue, lock and flag that serve() uses exist before the thread
// starts.
WindowJobs::WindowJobs(HWND window) : window_(window), worker_([this] { serve(); }) {}

WindowJobs::~WindowJobs() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_one();
  worker_.join();
}

void WindowJobs::run(std::function<void()> work, std::function<void()> done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::make_unique<Job>(Job{std::move(work), std::move(done)}));
  }
  wake_.notify_one();
}

void WindowJobs::finish(LPARAM job) {
  std::unique_ptr<Job> finished(reinterpret_cast<Job*>(job));
  finished->done();
}

void WindowJobs::serve() {
  // The PNG writer is Windows' imaging component, COM's, in this thread's
  // own apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
  serve_jobs();
  if (SUCCEEDED(com)) CoUninitialize();
}

void WindowJobs::serve_jobs() {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    job->work();
    {
      // Not posted once the window is going: its handler would be gone.
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    // Once posted, the job belongs to finish(), which deletes it; if posting fails, it is deleted
    // here and its done is not called.
    if (PostMessageW(window_, kJobDoneMessage, 0, reinterpret_cast<LPARAM>(job.get())))
      job.release();
  }
}

}  // namespace torvane::viewer
