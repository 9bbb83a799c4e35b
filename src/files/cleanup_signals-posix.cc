#include "cleanup_signals.h"

#include <unistd.h>

namespace torvane {

namespace {

// Read by the handler, written only while the signals are blocked: a null
// path or a negative descriptor is a free slot.
const char* volatile g_temporary_paths[cleanup_signals::kCleanupSlots] = {};
volatile int g_in_place_fds[cleanup_signals::kCleanupSlots] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                               -1, -1, -1, -1, -1, -1, -1, -1};
static_assert(sizeof g_in_place_fds / sizeof g_in_place_fds[0] == cleanup_signals::kCleanupSlots);

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void clean_up_and_die(int signal_number) {
  for (int slot = 0; slot < cleanup_signals::kCleanupSlots; ++slot) {
    if (const char* path = g_temporary_paths[slot]) unlink(path);
    const int in_place_fd = g_in_place_fds[slot];
    if (in_place_fd >= 0 && ftruncate(in_place_fd, 0) != 0) {
      // Nothing more can be done while the process ends.
    }
  }
  // SA_RESETHAND has restored the default action; the signal stays blocked
  // until this handler returns and then ends the process as it would have.
  raise(signal_number);
}

}  // namespace

namespace cleanup_signals {

void install_once() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal_number : kCleanupSignals) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = clean_up_and_die;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}

bool remember_temporary(const char* path) {
  for (const char* volatile& slot : g_temporary_paths) {
    if (slot != nullptr) continue;
    slot = path;
    return true;
  }
  return false;
}

void forget_temporary(const char* path) {
  for (const char* volatile& slot : g_temporary_paths)
    if (slot == path) slot = nullptr;
}

bool remember_in_place(int fd) {
  for (volatile int& slot : g_in_place_fds) {
    if (slot >= 0) continue;
    slot = fd;
    return true;
  }
  return false;
}

void forget_in_place(int fd) {
  for (volatile int& slot : g_in_place_fds)
    if (slot == fd) slot = -1;
}

}  // namespace cleanup_signals

CleanupSignalsBlocked::CleanupSignalsBlocked() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : kCleanupSignals) sigaddset(&blocked, signal_number);
  sigprocmask(SIG_BLOCK, &blocked, &previous_);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace torvane
