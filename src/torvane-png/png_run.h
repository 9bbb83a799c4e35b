#pragma once

// The run sequence of torvane-png, which draws the pages of KORU and .DAT
// pictures as PNG (or netpbm) images: each page beside its picture by
// default, PIC.DAT-1.png for a one-page picture, PIC.KRU-01.png to
// PIC.KRU-12.png for twelve pages; or into a directory, one file, or
// standard output (png_options.h). It is the one place of that program that
// prints and picks the exit status. Messages follow the Unix convention,
// "torvane-png: FILE: what failed: cause" on standard error; a failed input
// does not stop the next.

#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/output_sink.h"
#include "png/page_names.h"  // page_png_name: how each page's file is named

namespace torvane {

constexpr int kPngExitSuccess = 0;  // every page asked for drawn
constexpr int kPngExitFailure = 1;  // a wrong command line, or an input that failed

// Speaks the user's language from here on: the locale that the
// environment names, and torvane-png's catalogue for it, in that locale's
// code set, as GNU hello speaks it. Until then every text is English.
void use_the_users_language();

// Draws the pictures named in `arguments` (the command line without the
// program's name) and returns the exit status.
int run_torvane_png(const std::vector<std::string>& arguments, FileSystem& files,
                    OutputSink& output, OutputSink& errors);

}  // namespace torvane
