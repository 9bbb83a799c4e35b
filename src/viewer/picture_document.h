#pragma once

// One picture that the viewer shows, over the public C library: opened by
// content (KORU or .DAT), its facts, its pages drawn, its .DAT and its
// pages saved. No GTK here, so that the tests can drive it alone.
//
// A document is opened whole or not at all, and never changes after: a
// .DAT shaped anew is a new document. Its file is open only while it is
// read (opening, drawing, saving), so that an idle picture holds no file
// and thousands can be open; each time, the file must be the one first
// opened, unchanged, or the document says that it has changed. Drawing
// and saving may run on worker threads; one picture serves one thread at
// a time, so they take turns.

#include <torvane/torvane.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "page_image.h"

namespace torvane {
class PngWriter;
}

namespace torvane::viewer {

// The most pixels of a page drawn at full size: 64 MiB of rows at most,
// and far less where its rows repeat (page_image.h).
constexpr uint64_t kViewerMaxPixels = uint64_t{1} << 26;

struct DrawnPage {
  std::shared_ptr<const PageImage> image;  // null where the page cannot be drawn
  std::string problem;                     // why not
};

struct SavedFile {
  bool ok = false;
  bool cancelled = false;
  std::string problem;  // "NAME: why", where !ok
};

// Told before each page of a save, its number from 1 and the pages; false
// stops the save, and nothing is left under the target's name.
using SaveProgress = std::function<bool(int page, int pages)>;

class ReopenedFile;

class PictureDocument {
 public:
  // Opens `path`. Never null: a picture that cannot be shown says why.
  // `shape` asks for a .DAT's shape; otherwise a KORU picture of the same
  // name beside a .DAT settles its shape where it can. `files` must
  // outlive the document.
  static std::shared_ptr<PictureDocument> open(FileSystem& files, const std::string& path,
                                               const std::optional<torvane_dat_shape>& shape = {},
                                               uint64_t max_pixels = kViewerMaxPixels);
  ~PictureDocument();
  PictureDocument(const PictureDocument&) = delete;
  PictureDocument& operator=(const PictureDocument&) = delete;

  // A number that no other document of this process has, for the page cache.
  uint64_t serial() const { return serial_; }
  const std::string& path() const { return path_; }
  std::string name() const;  // the last component of the path
  const torvane_info& info() const { return info_; }
  bool showable() const { return status_ == TORVANE_OK; }
  int pages() const { return showable() ? info_.pages : 0; }
  // Why the pages cannot be shown, in English; empty where they can.
  const std::string& problem() const { return problem_; }
  // "KORU picture, 4 planes, 16 colours; 4 pages of 640 x 400 pixels".
  std::string facts() const;
  // The shapes that the user may choose among, where several fit a .DAT;
  // empty where nothing is left to choose.
  const std::vector<torvane_dat_shape>& shape_choices() const { return shape_choices_; }
  // The shape shown, where the picture is a .DAT that has one.
  std::optional<torvane_dat_shape> shape() const;
  bool convertible() const;  // a KORU picture, which has a .DAT
  // The .DAT's name as torvane gives it: "PIC.KRU" gives "PIC.DAT".
  std::string dat_name() const;

  // Page `page`, from 1, at full size; or with `longest_side`, scaled
  // down by the library's area averaging, as a thumbnail is, so that its
  // longer side is at most that. Safe from any thread.
  DrawnPage draw_page(int page, int longest_side = 0);
  // Writes the .DAT, torvane's bytes, into a target renamed into place.
  SavedFile save_dat(FileSystem& files, const std::string& target_name,
                     const SaveProgress& progress = {});
  // Writes page `page` at full size as torvane-png writes it, through
  // `png`, into a target renamed into place.
  SavedFile save_page_png(FileSystem& files, const std::string& target_name, int page,
                          PngWriter& png);

 private:
  PictureDocument() = default;
  // Opens the file for one use; "" or why it cannot be read as it was.
  std::string reopen();

  uint64_t serial_ = 0;
  std::string path_;
  std::unique_ptr<ReopenedFile> file_;
  torvane_picture* picture_ = nullptr;
  torvane_status status_ = TORVANE_ERR_NOT_A_PICTURE;
  torvane_info info_{};
  std::string problem_;
  std::vector<torvane_dat_shape> shape_choices_;
  std::mutex picture_mutex_;  // one thread at a time in the library's picture
};

}  // namespace torvane::viewer
