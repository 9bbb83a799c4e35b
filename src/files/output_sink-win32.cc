/*
 * Writes UTF-8 text to a Windows standard stream in the form its reader expects. The constructor
 * settles once whether the handle is a console and which code page applies, and each write then
 * takes one of three paths: UTF-16 to a console, the bytes unchanged where the code page is UTF-8,
 * or a re-encoded copy. A separate check tells whether a code page can hold a given text without
 * loss.
 */
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "windows_handles.h"
#include "windows_text_sink.h"

namespace torvane {

WindowsTextSink::WindowsTextSink(Stream stream)
    : handle_(GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)) {
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, so redirected output takes the byte path.
  console_ =
      handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
  code_page_ = GetConsoleOutputCP();
  // GetConsoleOutputCP gives 0 when it fails, as in a process without a console.
  if (code_page_ == 0) code_page_ = GetOEMCP();
}

IoResult WindowsTextSink::write(const char* bytes, size_t size) {
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return IoResult::failure(EBADF);
  // Each call is converted by itself, so a character must not be split between two calls.
  const std::wstring wide = widen(std::string_view(bytes, size));
  if (console_) {
    for (size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
      // A call that succeeds but writes nothing counts as a failure, or the loop would never end.
      if (!WriteConsoleW(handle_, wide.data() + done, chunk, &written, nullptr) || written == 0)
        return IoResult::failure(last_errno());
      done += written;
    }
    return IoResult::success();
  }
  if (code_page_ == CP_UTF8)
    return write_handle(handle_, reinterpret_cast<const uint8_t*>(bytes), size);
  // The first call only measures. With no flags, characters outside the code page become a near
  // match or its default character.
  const int length = WideCharToMultiByte(code_page_, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string encoded(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(code_page_, 0, wide.data(), static_cast<int>(wide.size()), encoded.data(),
                      length, nullptr, nullptr);
  return write_handle(handle_, reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
}

bool code_page_holds(unsigned code_page, std::string_view utf8) {
  // Answered first because WideCharToMultiByte rejects a used-default pointer for UTF-8.
  if (code_page == CP_UTF8) return true;
  const std::wstring wide = widen(utf8);
  BOOL defaulted = FALSE;
  // A code page that cannot say whether it held every character (the
  // ISO-2022 ones take no flags) is not trusted to.
  const int length =
      WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(),
                          static_cast<int>(wide.size()), nullptr, 0, nullptr, &defaulted);
  // Length 0 means failure except for empty text, which any code page holds.
  return (length > 0 || wide.empty()) && !defaulted;
}

}  // namespace torvane
