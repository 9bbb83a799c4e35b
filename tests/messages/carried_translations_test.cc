// What a program that carries its translations inside it (torvane-view.exe,
// whose mingw build has no libintl) reads them with: a .mo catalogue from
// memory, checked whole before it is read, and printf's numbered fields,
// which translations use to move words and which mingw's printf lacks.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "messages/positional_format.h"
#include "messages/text_catalogue.h"

namespace torvane {

namespace {

std::string positional(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = format_positional(format, arguments);
  va_end(arguments);
  return text;
}

// glibc's printf has the numbered fields: the reference.
std::string glibc(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return buffer;
}

#define EXPECT_AS_GLIBC(...) EXPECT_EQ(positional(__VA_ARGS__), glibc(__VA_ARGS__))

TEST(PositionalFormat, PrintsAsGlibcDoesNumberedOrNot) {
  EXPECT_AS_GLIBC("%2$d ページ中 %1$d ページ目", 1, 2);
  EXPECT_AS_GLIBC("%1$s — %3$d ページ中 %2$d ページ目", "BARS4.KRU", 1, 2);
  EXPECT_AS_GLIBC("%3$s %1$s %2$s", "one", "two", "three");
  EXPECT_AS_GLIBC("%2$llu of %1$d bytes", 7, 18446744073709551615ULL);
  EXPECT_AS_GLIBC("%llu bytes, %lu files, %zu rows", 64072ULL, 3UL, size_t{12});
  EXPECT_AS_GLIBC("[%-6s|%5.1f|%%|%+d|%#x|%c|%05u]", "ab", 2.25, 4, 255, 'k', 42u);
  EXPECT_AS_GLIBC("%1$d%% and %1$d again", 50);
  EXPECT_AS_GLIBC("no fields at all");
  EXPECT_AS_GLIBC("");
}

TEST(PositionalFormat, PrintsNothingForWhatItDoesNotTake) {
  EXPECT_EQ(positional("%*d", 3, 4), "");
  EXPECT_EQ(positional("ends with %"), "");
}

// A .mo file of `entries` (msgid, msgstr), sorted as msgfmt sorts them.
std::vector<uint8_t> mo_file(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<uint8_t> bytes;
  auto word = [&](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(value >> shift));
  };
  const uint32_t count = uint32_t(entries.size());
  const uint32_t originals = 28, translations = originals + count * 8;
  uint32_t strings = translations + count * 8;
  word(0x950412DE);
  word(0);
  word(count);
  word(originals);
  word(translations);
  word(0);  // no hash table
  word(strings);
  std::string text;
  for (int table = 0; table < 2; ++table) {
    for (const auto& [id, translated] : entries) {
      const std::string& s = table == 0 ? id : translated;
      word(uint32_t(s.size()));
      word(strings + uint32_t(text.size()));
      text += s;
      text += '\0';
    }
  }
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {std::string("%d page\0%d pages", 16), "%d ページ"},
    {"Fit", "全体"},
    {"Page %d of %d", "%2$d ページ中 %1$d ページ目"},
};

TEST(TextCatalogue, FindsEachTranslationAndNothingElse) {
  const std::vector<uint8_t> bytes = mo_file(kEntries);
  const std::optional<TextCatalogue> catalogue = TextCatalogue::read(bytes);
  ASSERT_TRUE(catalogue);
  EXPECT_STREQ(catalogue->find("Fit"), "全体");
  EXPECT_STREQ(catalogue->find("Page %d of %d"), "%2$d ページ中 %1$d ページ目");
  EXPECT_STREQ(catalogue->find_plural("%d page", 1), "%d ページ");
  EXPECT_STREQ(catalogue->find_plural("%d page", 5), "%d ページ");
  EXPECT_EQ(catalogue->find("Zoom"), nullptr);
  EXPECT_EQ(catalogue->find("Fi"), nullptr);
  EXPECT_EQ(catalogue->find(""), nullptr);  // the header is no translation
}

TEST(TextCatalogue, RefusesACatalogueThatIsCutOrDamaged) {
  const std::vector<uint8_t> whole = mo_file(kEntries);
  // Cut anywhere: a string's zero, a table or the header is missing.
  for (size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(TextCatalogue::read({whole.data(), size})) << size;
  }
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
  } damages[] = {
      {"another magic", 0, 0x12345678},
      {"a major revision it does not know", 4, 0x00010000},
      {"more entries than the tables hold", 8, 0x10000000},
      {"the originals' table past the end", 12, 0xFFFFFFF0},
      {"a string past the end", 28 + 4, 0xFFFFFFF0},
      {"a string longer than what follows it", 28, 0x7FFFFFFF},
  };
  for (const Damage& damage : damages) {
    std::vector<uint8_t> bytes = whole;
    for (int i = 0; i < 4; ++i) bytes[damage.at + i] = uint8_t(damage.value >> (8 * i));
    EXPECT_FALSE(TextCatalogue::read(bytes)) << damage.what;
  }
  // Unsorted originals, which halving would not find.
  std::vector<std::pair<std::string, std::string>> unsorted = kEntries;
  std::swap(unsorted[2], unsorted[3]);
  EXPECT_FALSE(TextCatalogue::read(mo_file(unsorted)));
}

}  // namespace

}  // namespace torvane
