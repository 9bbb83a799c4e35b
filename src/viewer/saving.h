#pragma once

// Saving every page of a picture as PNG files into a folder, named as
// torvane-png names them, without a silent overwrite and without a half
// done run: the names already taken are told before anything is written,
// for the user to allow; a run cancelled or failed takes back the files it
// made anew, and says which files it replaced hold pages of this run.

#include <memory>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "picture_document.h"

namespace torvane {
class PngWriter;
}

namespace torvane::viewer {

// Where page `page` of `pages` of `picture` goes in `folder`, named as
// torvane-png names it (png/page_names.h): "PIC.KRU" page 2 of 12 is
// "PIC.KRU-02.png".
std::string page_file_name(const std::string& folder, const std::string& picture, int page,
                           int pages);

// What saving every page of `document` into `folder` would write.
struct EveryPagePlan {
  std::shared_ptr<PictureDocument> document;
  std::string folder;
  std::vector<std::string> names;  // page 1 first
  std::vector<std::string> taken;  // those of them that name a file already
};

EveryPagePlan plan_every_page(FileSystem& files, std::shared_ptr<PictureDocument> document,
                              const std::string& folder);

// The question asked before a run would replace files: "Replace 3 files
// in /out? PIC.KRU-1.png, PIC.KRU-2.png and PIC.KRU-3.png".
std::string replace_question(const EveryPagePlan& plan);

// Writes every page of the plan through `png`, each put in place whole.
// On cancel or failure the files made anew in this run are removed, and
// the problem names every file of this run that is left: those it
// replaced, and any it could not remove.
SavedFile save_every_page(FileSystem& files, const EveryPagePlan& plan, PngWriter& png,
                          const SaveProgress& progress);

}  // namespace torvane::viewer
