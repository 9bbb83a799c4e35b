#pragma once

// Page 1 of a KORU picture (layout in ../core/koru_format.h), drawn from
// the file's bytes as they arrive a piece at a time, which is how an image
// viewer's loader is handed them. A picture is one image to a viewer, so
// only its first page is shown.
//
// Only the bytes that page 1 is drawn from are kept: the header, the bytes
// up to page 1's rows, and the rows. Page 1 starts at table_end + 4, or,
// where that is negative, where the table ends; until that end has come,
// the records are looked at as they arrive. The page is drawn as
// torvane-png draws it, from the same layout and rows: the same palette,
// the same area averaging where a smaller image is asked for, and zeros for
// the bytes past the end of the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/bounds.h"
#include "common/koru_format.h"

namespace torvane {

// The most pixels that the image of page 1 may have, as drawn at the size
// the viewer asks for: torvane-png's budget. A header of 48 bytes can
// declare a page of billions of pixels, which would cost gigabytes at full
// size; such an image is refused as soon as its size is known.
constexpr uint64_t kPagePixelBudget = kDefaultPixelBudget;

// Why page 1 cannot be drawn, in words for the viewer's error message.
struct PageFailure {
  enum class Kind {
    kNotKoru,   // no KORU header
    kDamaged,   // a KORU header that gives no page to draw
    kTooLarge,  // over kPagePixelBudget
  };
  Kind kind = Kind::kDamaged;
  std::string message;
};

struct PageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PageSize&) const = default;
};

class FirstPageReader {
 public:
  // Takes the next `size` bytes of the file and keeps those that page 1 is
  // drawn from.
  void take(const uint8_t* bytes, size_t size);

  // Whether the 48 header bytes have come.
  bool header_in() const { return header_.has_value(); }

  // Page 1's size at full size, or why it has none: what the header says
  // once it has come, or, where the file ended first, what the bytes that
  // came say.
  std::variant<PageSize, PageFailure> page_size() const;

  // The size to draw page 1 at where the viewer asks for `width` x
  // `height` (after page_size() gave a size): smaller where a smaller image
  // is asked for, by the area averaging of torvane-png's --size, else full
  // size, which the viewer scales itself. Fails where the page is over the
  // pixel budget.
  std::variant<PageSize, PageFailure> choose_size(int32_t width, int32_t height);

  // Whether every byte that page 1 is drawn from has come.
  bool page_in() const;

  // Draws page 1 at the size choose_size() gave into `pixels`, rows
  // `stride` bytes apart, 3 bytes a pixel (red, green, blue). Call once, at
  // the end of the file or once page_in(); bytes that never came are zeros.
  std::optional<PageFailure> draw(uint8_t* pixels, size_t stride);

 private:
  std::optional<PageFailure> check_header();
  void look_for_table_end();

  std::vector<uint8_t> bytes_;  // the file from its start, as far as page 1 needs
  std::optional<std::variant<PageSize, PageFailure>> header_;  // once 48 bytes came
  SourceHeader fields_;
  uint64_t page_length_ = 0;  // the bytes of page 1's rows
  // How many bytes from the start page 1 needs, once known.
  std::optional<uint64_t> needed_;
  uint64_t next_record_ = 0;  // while page 1 waits for the table's end
  uint32_t longest_ = 0;      // the longer side of the drawn image
};

}  // namespace torvane
