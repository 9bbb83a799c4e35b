// Sends a console event to a program in the middle of its work, as the
// console sends it: Ctrl-C, Ctrl-Break or the console window's closing.
// The console runs kernelbase's CtrlRoutine on a new thread in each of its
// processes; so does this, with CreateRemoteThread, which reaches a
// program that has no console of its own as well, as under wine's tests.
//
//   console_event c|break|close DIRECTORY PROGRAM [ARGUMENT...]
//
// starts PROGRAM, waits until a file ".torvane-*.tmp" is in DIRECTORY,
// sends the event and waits for PROGRAM to end. It writes nothing, since
// PROGRAM may have filled its standard output. Exit status: the low byte
// of PROGRAM's own; 100 when the file never came, 101 when PROGRAM did not
// end, 102 on a wrong use or a failed call.

#include <windows.h>

#include <cstdint>
#include <string>

namespace {

// An argument quoted for the command line, as CommandLineToArgvW reads it.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

bool temporary_file_in(const std::wstring& directory) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((directory + L"\\.torvane-*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 102;
  const std::wstring event_name = argv[1];
  const DWORD event = event_name == L"c"       ? CTRL_C_EVENT
                      : event_name == L"break" ? CTRL_BREAK_EVENT
                      : event_name == L"close" ? CTRL_CLOSE_EVENT
                                               : MAXDWORD;
  if (event == MAXDWORD) return 102;
  const std::wstring directory = argv[2];
  std::wstring command_line;
  for (int i = 3; i < argc; ++i) command_line += (i > 3 ? L" " : L"") + quoted(argv[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return 102;
  bool started = false;
  for (int wait = 0; wait < 400 && !started; ++wait) {
    started = temporary_file_in(directory);
    if (!started && WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
  }
  if (!started) {
    TerminateProcess(process.hProcess, 100);
    return 100;
  }
  // kernelbase lies at the same address in every process of a session.
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
  if (routine == nullptr) return 102;
  HANDLE thread = CreateRemoteThread(process.hProcess, nullptr, 0, routine,
                                     reinterpret_cast<void*>(static_cast<uintptr_t>(event)), 0,
                                     nullptr);
  if (thread == nullptr) return 102;
  CloseHandle(thread);
  if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 101);
    return 101;
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status & 0xFF);
}
