#include "draw/dat_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace torvane {

namespace {

// A .DAT's header keeps the low bytes of pages, rows and row bytes; the
// shapes that fit are those whose product is its page bytes. Each case
// sits where a rule begins or ends to apply.
struct ShapeCase {
  const char* what;
  DatShapeBytes header;
  uint64_t page_bytes;
  ShapeRequest request;
  std::optional<DatShape> koru_beside;
  std::vector<DatShape> fits;        // every shape that fits, as fitting_shapes orders them
  std::optional<DatShape> chosen;    // the one the rules pick
  ShapeRule rule;                    // and which rule, where one is picked
  std::vector<DatShape> candidates;  // where none is picked, those offered
};

std::vector<ShapeCase> shape_cases() {
  return {
      {"one fit",
       {2, 200, 40},
       2 * 200 * 40,
       {},
       {},
       {{2, 200, 40}},
       DatShape{2, 200, 40},
       ShapeRule::kOnlyFit},
      {"no page bytes fit nothing", {1, 1, 1}, 0, {}, {}, {}, {}, ShapeRule::kOnlyFit, {}},
      // 3 * 67 * 163 + 4 is 32767 exactly: a page of three planes fits the
      // 16-bit stride, while 323 rows of 163 bytes do not.
      {"the stride limit reached exactly",
       {67, 67, 163},
       uint64_t{67} * 323 * 163,
       {},
       {},
       {{67, 323, 163}, {323, 67, 163}},
       DatShape{323, 67, 163},
       ShapeRule::kPlausible},
      // Both plausible and both rows of at most 40 bytes: nothing decides.
      {"two fits, both plausible",
       {2, 2, 1},
       2 * 258,
       {},
       {},
       {{2, 258, 1}, {258, 2, 1}},
       {},
       ShapeRule::kPlausible,
       {{2, 258, 1}, {258, 2, 1}}},
      {"two fits settled by the KORU picture beside",
       {2, 2, 1},
       2 * 258,
       {},
       DatShape{258, 2, 1},
       {{2, 258, 1}, {258, 2, 1}},
       DatShape{258, 2, 1},
       ShapeRule::kKoruBeside},
      {"a KORU picture beside that agrees with no fit settles nothing",
       {2, 2, 1},
       2 * 258,
       {},
       DatShape{514, 1, 1},
       {{2, 258, 1}, {258, 2, 1}},
       {},
       ShapeRule::kPlausible,
       {{2, 258, 1}, {258, 2, 1}}},
      {"two fits settled by the pages asked for",
       {2, 2, 1},
       2 * 258,
       {.pages = 2},
       DatShape{258, 2, 1},
       {{2, 258, 1}, {258, 2, 1}},
       DatShape{2, 258, 1},
       ShapeRule::kAsked},
      {"a request that fits none",
       {2, 2, 1},
       2 * 258,
       {.rows = 3},
       {},
       {{2, 258, 1}, {258, 2, 1}},
       {},
       ShapeRule::kOnlyFit,
       {}},
      // Rows of 40 bytes are the widest the DOS tool drew; 296 are not.
      {"rows of 40 bytes against 296",
       {40, 1, 40},
       40 * 296,
       {},
       {},
       {{40, 1, 296}, {296, 1, 40}},
       DatShape{296, 1, 40},
       ShapeRule::kPlausible},
      {"rows of 41 bytes against 297: neither was drawn",
       {41, 1, 41},
       41 * 297,
       {},
       {},
       {{41, 1, 297}, {297, 1, 41}},
       {},
       ShapeRule::kPlausible,
       {{41, 1, 297}, {297, 1, 41}}},
  };
}

TEST(DatShape, EachRuleAppliesFromItsBoundaryOn) {
  for (const ShapeCase& c : shape_cases()) {
    SCOPED_TRACE(c.what);
    const std::vector<DatShape> fits = fitting_shapes(c.header, c.page_bytes);
    EXPECT_EQ(fits, c.fits);
    std::function<std::optional<DatShape>()> beside;
    if (c.koru_beside) beside = [&c] { return c.koru_beside; };
    const ShapeChoice choice = choose_shape(fits, c.request, beside);
    EXPECT_EQ(choice.shape, c.chosen);
    if (c.chosen) {
      EXPECT_EQ(choice.rule, c.rule);
    } else {
      EXPECT_EQ(choice.candidates, c.candidates);
      EXPECT_EQ(choice.request_unmatched, !c.request.empty() && c.candidates.empty());
    }
  }
}

// The KORU picture beside is asked only where the fits leave a choice:
// opening it for every .DAT would cost a file for nothing.
// Each of the three fields runs from 1 to 32767: a shape with any one of
// them at 32767 fits, and at 33023, the next value of the same low byte, it
// does not, whichever field it is.
TEST(DatShape, EachFieldFitsUpTo32767AndNoFurther) {
  struct Case {
    const char* what;
    DatShapeBytes header;
    DatShape largest;  // fits, with one field at 32767
  };
  const Case cases[] = {
      {"pages", {0xFF, 1, 1}, {32767, 1, 1}},
      {"rows", {1, 0xFF, 1}, {1, 32767, 1}},
      {"row bytes, the columns", {1, 1, 0xFF}, {1, 1, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<DatShape> at_bound = fitting_shapes(c.header, c.largest.page_bytes());
    EXPECT_NE(std::find(at_bound.begin(), at_bound.end(), c.largest), at_bound.end());
    // One step of 256 past it: 33023 in that field, and no shape at all.
    EXPECT_EQ(fitting_shapes(c.header, c.largest.page_bytes() / 32767 * 33023),
              std::vector<DatShape>{});
  }
}

TEST(DatShape, TheKoruPictureBesideIsAskedOnlyWhereAChoiceIsLeft) {
  struct Case {
    const char* what;
    std::vector<DatShape> fits;
    ShapeRequest request;
    bool asked;
  };
  const Case cases[] = {
      {"one fit", {{2, 200, 40}}, {}, false},
      {"two fits", {{2, 258, 1}, {258, 2, 1}}, {}, true},
      {"two fits, one asked for", {{2, 258, 1}, {258, 2, 1}}, {.pages = 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool asked = false;
    choose_shape(c.fits, c.request, [&asked]() -> std::optional<DatShape> {
      asked = true;
      return std::nullopt;
    });
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace

}  // namespace torvane
