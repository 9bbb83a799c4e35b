#include "names/names.h"

#include <gtest/gtest.h>

#include <string>

namespace torvane {

namespace {

struct FindTextCase {
  std::string text;
  const char* pattern;
  int16_t expected;
};

TEST(FindText, ReportsOneBasedPosition) {
  const FindTextCase cases[] = {
      {"PIC", ".", 0},                               // absent
      {"PIC.KRU", ".", 4},                           // dot at index 3
      {".KRU", ".", 1},                              // dot first
      {"A.B.C", ".", 2},                             // the first of several
      {"PIC", "", -1},                               // empty pattern
      {"", "", -1},                                  // empty pattern wins over empty text
      {"", ".", 0},                                  // empty text
      {"ABABC", "ABC", 3},                           // a false start, then the match
      {"AAB", "AB", 2},                              // resumes at the next byte after a mismatch
      {"AB", "ABC", 0},                              // the text ends inside the pattern
      {std::string(32766, 'A') + ".", ".", 32767},   // the largest position
      {std::string(32767, 'A') + ".", ".", -32768},  // 16-bit result wraps
  };
  for (const FindTextCase& c : cases) {
    EXPECT_EQ(find_text(c.text.c_str(), c.pattern), c.expected)
        << "text of " << c.text.size() << " bytes \"" << c.text.substr(0, 8) << "\" pattern \""
        << c.pattern << "\"";
  }
}

struct NamesCase {
  std::string argument;
  std::string source;
  std::string target;
};

TEST(DeriveNames, CutsLastComponentAtFirstDotAndAppendsExtensions) {
  const NamesCase cases[] = {
      {"PIC", "PIC.KRU", "PIC.DAT"},
      {"PIC.XYZ", "PIC.KRU", "PIC.DAT"},
      {"PIC.KRU", "PIC.KRU", "PIC.DAT"},
      {"pic.kru", "pic.KRU", "pic.DAT"},
      {"A.B.C", "A.KRU", "A.DAT"},
      {"A:PIC", "A:PIC.KRU", "A:PIC.DAT"},
      // Only "/" separates directories here; a backslash is an ordinary byte.
      {"C:\\V1.2\\PIC.KRU", "C:\\V1.KRU", "C:\\V1.DAT"},
      // Dots in directory parts are left alone.
      {"./PIC", "./PIC.KRU", "./PIC.DAT"},
      {"../PIC", "../PIC.KRU", "../PIC.DAT"},
      {"../pics.v1/PIC.X", "../pics.v1/PIC.KRU", "../pics.v1/PIC.DAT"},
      {"/abs/dir.d/PIC", "/abs/dir.d/PIC.KRU", "/abs/dir.d/PIC.DAT"},
      // A name that starts with its dot keeps only the directory.
      {"dir/.KRU", "dir/.KRU", "dir/.DAT"},
      {"", ".KRU", ".DAT"},
      {"dir/", "dir/.KRU", "dir/.DAT"},
      // Shift_JIS bytes pass through untouched ("絵" is 8A 47).
      {"\x8A\x47.KRU", "\x8A\x47.KRU", "\x8A\x47.DAT"},
  };
  for (const NamesCase& c : cases) {
    FileNames names = derive_names(c.argument);
    EXPECT_EQ(names.source, c.source) << c.argument;
    EXPECT_EQ(names.target, c.target) << c.argument;
  }
}

TEST(DeriveNames, LongNamesAreNotLimited) {
  const std::string stem(300, 'p');
  FileNames names = derive_names("dir/" + stem + ".old.kru");
  EXPECT_EQ(names.source, "dir/" + stem + ".KRU");
  EXPECT_EQ(names.target, "dir/" + stem + ".DAT");

  // Past what a 16-bit position can index the component is kept whole
  // rather than cut at a wrapped position.
  const std::string huge(40000, 'h');
  names = derive_names(huge + ".x");
  EXPECT_EQ(names.source, huge + ".x.KRU");
}

}  // namespace

}  // namespace torvane
