#pragma once

// A message catalogue in GNU gettext's .mo form, read from memory, for
// the programs that carry their translations inside them rather than in
// a locale folder: torvane-view.exe, whose mingw build has no libintl,
// holds its Japanese catalogue as a resource. Every offset and length is
// checked against the bytes held, so that a damaged catalogue is refused
// whole instead of read past its end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace torvane {

class TextCatalogue {
 public:
  // The catalogue in `bytes`, which must outlive it; nothing where they
  // are not a whole .mo file of either byte order.
  static std::optional<TextCatalogue> read(std::span<const uint8_t> bytes);

  // The translation of `text`, or null where it has none.
  const char* find(std::string_view text) const;
  // The translation of `one`, its form for `count` where it has several
  // (the second and later forms are taken as English takes "many": this
  // serves languages of one form, as Japanese is, and those of two).
  const char* find_plural(std::string_view one, unsigned long count) const;

  size_t size() const { return count_; }

 private:
  TextCatalogue() = default;
  uint32_t word(size_t offset) const;
  // The string of entry `index` in the table at `table`: its bytes, or
  // empty where it does not lie within the catalogue.
  std::string_view entry(uint32_t table, uint32_t index) const;
  std::optional<uint32_t> index_of(std::string_view text) const;

  std::span<const uint8_t> bytes_;
  bool big_endian_ = false;
  uint32_t count_ = 0;
  uint32_t originals_ = 0;     // offset of the originals' table
  uint32_t translations_ = 0;  // offset of the translations' table
};

}  // namespace torvane
