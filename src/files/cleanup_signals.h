#pragma once

// What a terminating signal (SIGINT, SIGTERM, SIGHUP) cleans up before the
// process ends as the signal would have ended it: every temporary file of a
// target under construction is removed, and every file written in place is
// emptied, so that an interrupted run leaves no partial output behind.
// Several targets may be under construction at once: up to kCleanupSlots
// temporary files and as many files written in place. Recording one more
// fails, and so does that target (EMFILE), rather than go unguarded.

#include <signal.h>

namespace torvane {

namespace cleanup_signals {

// How many files of each kind the signals can clean up at once.
constexpr int kCleanupSlots = 16;

// Installs the handlers, once. A signal that the caller chose to ignore
// (nohup, a background job) stays ignored.
void install_once();

// Records `path` as a temporary file to remove; false when every slot is
// taken. `path` must stay valid until it is forgotten. Call with the
// signals blocked, so that a signal never sees a file without its record.
bool remember_temporary(const char* path);
void forget_temporary(const char* path);

// Records `fd` as a file written in place, to be emptied; false when every
// slot is taken. Call with the signals blocked.
bool remember_in_place(int fd);
void forget_in_place(int fd);

}  // namespace cleanup_signals

// Holds the cleanup signals off while a file and the record of it change
// together. Never around a call that may wait without end, such as the
// open of a named pipe: held off, the signals could not end the wait.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked();
  ~CleanupSignalsBlocked();
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace torvane
