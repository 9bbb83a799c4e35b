#pragma once

// printf with the fields that translations move ("%2$d ページ中 %1$d
// ページ目"), for C libraries whose printf lacks them, as mingw's does:
// each field is taken from the arguments by its number, and then printed
// alone by snprintf. The forms are C's bar "*" widths and %n, for which
// nothing is printed; a format that mixes numbered fields and unnumbered
// ones takes the unnumbered in turn from 1.

#include <cstdarg>
#include <string>

namespace torvane {

std::string format_positional(const char* format, va_list arguments);

}  // namespace torvane
