#include "common/bounds.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace torvane {

namespace {

TEST(PixelBudget, RealPagesAreWellInsideAndProductsNeverOverflow) {
  struct Case {
    uint64_t width, height, budget;
    bool within;
  };
  const Case cases[] = {
      {640, 32767, kDefaultPixelBudget, true},      // a tall real page
      {320, 200, kDefaultPixelBudget, true},        // the DOS tool's widest row
      {262136, 32767, kDefaultPixelBudget, false},  // 16-bit fields at their largest
      {262136, 32767, kNoPixelBudget, true},
      {1000, 1000, 1000000, true},  // exactly the budget
      {1000, 1001, 1000000, false},
      {uint64_t{1} << 40, uint64_t{1} << 40, UINT64_MAX, false},  // 2^80 pixels
      {UINT64_MAX, 1, UINT64_MAX, true},
      {0, UINT64_MAX, 1, true},  // no pixels at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(within_pixel_budget(c.width, c.height, c.budget), c.within)
        << c.width << " x " << c.height << " within " << c.budget;
  }
  // Inside the budget by a good margin: the tall page is a sixth of it.
  EXPECT_LT(uint64_t{640} * 32767 * 6, kDefaultPixelBudget);
}

}  // namespace

}  // namespace torvane
