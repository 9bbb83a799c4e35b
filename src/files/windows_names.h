#pragma once

// Names on Windows: UTF-8 across the seam, as on Linux, and UTF-16 to the
// system, the form Windows keeps them in; the devices that a name can
// reach instead of a file; and the errno value for a Win32 error.

#include <string>
#include <string_view>

namespace torvane {

// UTF-8 to UTF-16 and back; an ill-formed sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// `name` as the Win32 calls take it: UTF-16, and, where it is longer than
// the old limit of MAX_PATH less the room that a temporary file's longer
// name beside it needs, made absolute under the "\\?\" prefix that lifts
// that limit.
std::wstring system_path(const std::string& name);

// True where Windows reads `name` as a device rather than a file: a last
// component that DOS kept for a device (CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, CONIN$, CONOUT$), whatever its extension and in any
// directory, or a name in the device namespace ("\\.\PIPE\X", "\\?\COM1"),
// bar a drive's or a share's own paths there ("\\?\C:\PIC", "\\?\UNC\...").
// A name under "\\?\" is taken literally, and a share's are the server's:
// "\\?\C:\NUL.DAT" and "\\server\share\NUL.DAT" are files.
bool names_a_device(std::string_view name);

// The errno value nearest to a Win32 error code, so that the messages
// name a cause in the same words on both systems.
int errno_from_windows(unsigned long error);

}  // namespace torvane
