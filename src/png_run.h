#pragma once

// The run sequence of torvane-png, which draws each page of KORU and .DAT
// pictures as a PNG beside the picture: PIC.DAT-1.png for a one-page
// picture, PIC.KRU-01.png to PIC.KRU-12.png for twelve pages. It is the one
// place of that program that prints and picks the exit status. Messages
// follow the Unix convention, "torvane-png: FILE: reason" on standard
// error; a failed input does not stop the next.

#include <string>
#include <vector>

#include "files.h"
#include "output_sink.h"

constexpr int kPngExitSuccess = 0;  // every input drawn
constexpr int kPngExitFailure = 1;  // no input given, or one of them failed

// The PNG for page `page` of `pages` of the picture `input`.
std::string page_png_name(const std::string& input, int32_t page, int32_t pages);

// Draws the pictures named in `arguments` (the command line without the
// program's name) and returns the exit status.
int run_torvane_png(const std::vector<std::string>& arguments, FileSystem& files,
                    OutputSink& output, OutputSink& errors);
