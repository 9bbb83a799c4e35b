#pragma once

// A picture that torvane-png draws, opened through the file seam and read
// through the C library as far as its pages' shape, settled as the
// options ask. Nothing here prints: each call gives the reason it failed,
// worded for the user, and the run sequence (png_run.cc) says it.

#include <torvane/torvane.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "files/file_system.h"
#include "png_options.h"

namespace torvane {

// Named in messages and in the images' names, for input read from "-".
inline constexpr char kStandardInputName[] = "-";

struct PictureCloser {
  void operator()(torvane_picture* picture) const { torvane_close(picture); }
};
using Picture = std::unique_ptr<torvane_picture, PictureCloser>;

// An input opened, with the size it had when it was opened.
struct OpenedPicture {
  OpenedSource opened;
  uint64_t size = 0;
};

// Opens `input`, or standard input for "-"; on failure gives nothing and
// sets `problem`.
std::optional<OpenedPicture> open_picture(FileSystem& files, const std::string& input,
                                         std::string& problem);

// The picture of `input`, read from `source` of `size` bytes as far as its
// pages' shape, settled by `shape` and by the KORU picture beside a .DAT;
// on failure gives nothing and sets `problem`.
Picture lay_out_picture(FileSystem& files, const DatShapeOptions& shape, const std::string& input,
                        ByteSource& source, uint64_t size, torvane_info& info,
                        std::string& problem);

// Why the picture, opened with `status`, cannot be drawn; a choice among
// a .DAT's shapes is worded with the options that make it.
std::string layout_problem_text(const torvane_picture* picture, torvane_status status,
                                const torvane_info& info, const DatShapeOptions& request);

// "what failed: cause", the cause as the system words errno.
std::string failure(const std::string& what, int error);

// What a run that ran out of memory says, as where C++ below it threw.
std::string out_of_memory();

}  // namespace torvane
