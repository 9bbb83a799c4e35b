#include "bus_error_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace torvane {

namespace {

// A guarded mapping, read by the handler: an `end` of 0 is a free slot,
// which covers no address. Only the thread that reads the mappings changes
// them, and the handler runs on that thread's own faults.
struct GuardedMapping {
  volatile uintptr_t start = 0;
  volatile uintptr_t end = 0;  // past the mapping's last page
  volatile sig_atomic_t failed = 0;
};

GuardedMapping g_mappings[bus_error_guard::kGuardSlots];
uintptr_t g_page_size = 4096;
struct sigaction g_previous_action {};

void on_bus_error(int signal_number, siginfo_t* info, void* /*context*/) {
  // A fault of the process's own access has a positive code and an address;
  // a SIGBUS sent by another process has neither.
  if (info->si_code > 0) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardedMapping& mapping : g_mappings) {
      if (address < mapping.start || address >= mapping.end) continue;
      // Zero pages over the rest of the mapping: the access that faulted
      // reads zeros when it is made again on return, and so does every one
      // after it. mmap is a plain system call, safe in a handler on Linux.
      const uintptr_t page = address - address % g_page_size;
      if (mmap(reinterpret_cast<void*>(page), mapping.end - page, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
        break;
      mapping.failed = 1;
      return;
    }
  }
  // Not a guarded page: SIGBUS does what it did before. A fault comes again
  // as the access is made again; a sent signal is raised again, and comes
  // once this handler returns.
  sigaction(SIGBUS, &g_previous_action, nullptr);
  if (info->si_code <= 0) raise(signal_number);
}

void install_once() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (const long page_size = sysconf(_SC_PAGESIZE); page_size > 0)
    g_page_size = static_cast<uintptr_t>(page_size);
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &g_previous_action);
}

}  // namespace

namespace bus_error_guard {

int guard(const void* start, size_t length) {
  install_once();
  for (int slot = 0; slot < kGuardSlots; ++slot) {
    GuardedMapping& mapping = g_mappings[slot];
    if (mapping.end != 0) continue;
    const uintptr_t first = reinterpret_cast<uintptr_t>(start);
    mapping.failed = 0;
    mapping.start = first;
    // Last: until the end is set, the slot covers nothing.
    mapping.end = first + (length + g_page_size - 1) / g_page_size * g_page_size;
    return slot;
  }
  return -1;
}

void release(int slot) {
  if (slot >= 0 && slot < kGuardSlots) g_mappings[slot].end = 0;
}

bool failed(int slot) {
  return slot >= 0 && slot < kGuardSlots && g_mappings[slot].failed != 0;
}

}  // namespace bus_error_guard

}  // namespace torvane
