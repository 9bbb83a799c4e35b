#pragma once

// The converter's console texts, typed out here once, independently of the
// code under test, and their conversion to and from Shift_JIS.

#include <initializer_list>
#include <string>

#include "torvane/console.h"

namespace torvane {

// The message as a UTF-8 console shows it, line feeds already CR LF, its
// %s and %d filled with `arguments` in order. The texts are typed out here
// once, independently of the code under test.
std::string expected_message(Message message, std::initializer_list<std::string> arguments = {});

// The progress lines of a run over `pages` pages, in UTF-8.
std::string progress_text(int pages);

// The message texts converted from UTF-8 by iconv, as expected on a
// Shift_JIS console, and back.
std::string to_shift_jis(const std::string& utf8);
std::string to_utf8(const std::string& shift_jis);

}  // namespace torvane
