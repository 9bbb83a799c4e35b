#include "text_catalogue.h"

#include <cstring>

namespace torvane {

namespace {

// A .mo file, in its writer's byte order (the magic tells which):
//   offset  size  what
//   0       4     magic, 0x950412DE
//   4       4     revision: major in the high half, 0 here
//   8       4     N, the number of entries
//   12      4     O, where the originals' table starts
//   16      4     T, where the translations' table starts
//   20      8     the hash table's size and place (not read: the
//                 originals are sorted, and halved instead)
// Each table holds N pairs of words, a string's length (its zero not
// counted) then its offset; a plural's original is "one\0many", its
// translation each form after the other, ended by zeros.

// The first word of a .mo file, as its writer's byte order put it.
constexpr uint32_t kMoMagic = 0x950412DE;
constexpr uint32_t kMoMagicSwapped = 0xDE120495;
// Magic, revision, count, originals' offset, translations' offset.
constexpr size_t kMoHeaderBytes = 5 * 4;
// Each table entry: a length, then an offset.
constexpr size_t kEntryBytes = 8;

uint32_t little_endian_word(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

uint32_t big_endian_word(const uint8_t* at) {
  return uint32_t{at[3]} | uint32_t{at[2]} << 8 | uint32_t{at[1]} << 16 | uint32_t{at[0]} << 24;
}

// The msgid of an entry ends at its first zero: a plural's second form
// follows it.
std::string_view first_form(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

std::optional<TextCatalogue> TextCatalogue::read(std::span<const uint8_t> bytes) {
  if (bytes.size() < kMoHeaderBytes) return std::nullopt;
  TextCatalogue catalogue;
  catalogue.bytes_ = bytes;
  const uint32_t magic = little_endian_word(bytes.data());
  if (magic == kMoMagicSwapped) {
    catalogue.big_endian_ = true;
  } else if (magic != kMoMagic) {
    return std::nullopt;
  }
  // Revision 0 only; its minor revisions 1 and up add tables not read here.
  if ((catalogue.word(4) >> 16) != 0) return std::nullopt;
  catalogue.count_ = catalogue.word(8);
  catalogue.originals_ = catalogue.word(12);
  catalogue.translations_ = catalogue.word(16);
  const uint64_t table_bytes = uint64_t{catalogue.count_} * kEntryBytes;
  for (const uint32_t table : {catalogue.originals_, catalogue.translations_}) {
    if (table_bytes > bytes.size() || table > bytes.size() - table_bytes) return std::nullopt;
  }
  // Every entry must lie within the bytes and end with its zero, and the
  // originals must be sorted, as the lookup halves them.
  std::string_view before;
  for (uint32_t i = 0; i < catalogue.count_; ++i) {
    const std::string_view original = catalogue.entry(catalogue.originals_, i);
    if (original.data() == nullptr || catalogue.entry(catalogue.translations_, i).data() == nullptr)
      return std::nullopt;
    if (i > 0 && !(before < first_form(original))) return std::nullopt;
    before = first_form(original);
  }
  return catalogue;
}

uint32_t TextCatalogue::word(size_t offset) const {
  const uint8_t* at = bytes_.data() + offset;
  return big_endian_ ? big_endian_word(at) : little_endian_word(at);
}

std::string_view TextCatalogue::entry(uint32_t table, uint32_t index) const {
  const size_t at = size_t{table} + size_t{index} * kEntryBytes;
  const uint32_t length = word(at);
  const uint32_t offset = word(at + 4);
  // The string and the zero after it.
  if (offset > bytes_.size() || length >= bytes_.size() - offset) return {};
  const char* text = reinterpret_cast<const char*>(bytes_.data() + offset);
  if (text[length] != '\0') return {};
  return std::string_view(text, length);
}

std::optional<uint32_t> TextCatalogue::index_of(std::string_view text) const {
  // The originals sorted by their bytes, each msgid first: halved in turn.
  uint32_t low = 0, high = count_;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const std::string_view found = first_form(entry(originals_, middle));
    if (found == text) return middle;
    if (found < text) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

const char* TextCatalogue::find(std::string_view text) const {
  // The empty msgid is the catalogue's header, never a translation.
  if (text.empty()) return nullptr;
  const std::optional<uint32_t> index = index_of(text);
  if (!index) return nullptr;
  const std::string_view translation = entry(translations_, *index);
  return translation.empty() ? nullptr : translation.data();
}

const char* TextCatalogue::find_plural(std::string_view one, unsigned long count) const {
  if (one.empty()) return nullptr;
  const std::optional<uint32_t> index = index_of(one);
  if (!index) return nullptr;
  std::string_view forms = entry(translations_, *index);
  if (forms.empty()) return nullptr;
  // Forms one after another, each ended by a zero; the last one there is
  // serves where fewer are given.
  if (count != 1) {
    const size_t end = forms.find('\0');
    if (end != std::string_view::npos && end + 1 < forms.size()) forms.remove_prefix(end + 1);
  }
  return forms.data();
}

}  // namespace torvane
