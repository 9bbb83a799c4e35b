/*
 * Checks path handling on plain strings: cutting a path at its last slash, and finding the one
 * listed name that equals the wanted one except for ASCII case.
 */
#include "names/paths.h"

#include <gtest/gtest.h>

namespace torvane {

namespace {

TEST(PathParts, SiblingAndDirectory) {
  EXPECT_EQ(sibling_path("PIC.DAT", "t.tmp"), "t.tmp");
  EXPECT_EQ(sibling_path("a/b/PIC.DAT", "t.tmp"), "a/b/t.tmp");
  // The root slash has to stay, or the result would turn into a path relative to the working
  // directory.
  EXPECT_EQ(sibling_path("/PIC.DAT", "t.tmp"), "/t.tmp");
  EXPECT_EQ(directory_to_list("PIC.KRU"), ".");
  EXPECT_EQ(directory_to_list("a/b/PIC.KRU"), "a/b/");
  EXPECT_EQ(directory_to_list("/PIC.KRU"), "/");
  EXPECT_EQ(last_component("a/b/PIC.KRU"), "PIC.KRU");
}

struct CaseVariantCase {
  const char* what;
  std::string wanted;
  std::vector<std::string> entries;
  // Holds nothing both when no entry matches and when several do, so two candidates never resolve
  // to whichever is listed first.
  std::optional<std::string> expected;
};

TEST(PickCaseVariant, TakesTheOnlyEntryThatDiffersInAsciiCase) {
  const CaseVariantCase cases[] = {
      {"lower-case copy", "PIC.KRU", {"other", "pic.kru"}, "pic.kru"},
      {"mixed case", "pic.KRU", {"Pic.Kru"}, "Pic.Kru"},
      {"none", "PIC.KRU", {"PIC.DAT", "PICS.KRU"}, std::nullopt},
      {"two candidates", "PIC.KRU", {"pic.kru", "Pic.kru"}, std::nullopt},
      {"empty directory", "PIC.KRU", {}, std::nullopt},
      // Bytes outside ASCII are compared exactly: UTF-8 "É" is not "é".
      {"non-ASCII", "\xC3\x89.KRU", {"\xC3\xA9.kru"}, std::nullopt},
      // "[" and "{" differ by 0x20 as letters do, but are not letters.
      {"not a letter", "[.KRU", {"{.kru"}, std::nullopt},
  };
  for (const CaseVariantCase& c : cases) {
    EXPECT_EQ(pick_case_variant(c.wanted, c.entries), c.expected) << c.what;
  }
}

}  // namespace

}  // namespace torvane
