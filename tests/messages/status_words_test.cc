// The front ends translate the library's statuses by their stable keys:
// each key's English must be torvane_strerror's, word for word, or the
// Japanese would stand for a text that the library no longer says. And the
// particulars that the messages add: a list of shapes cut where it grows
// long, a failed read whose cause was not told, a .DAT's unchosen shape.

#include <gtest/gtest.h>
#include <torvane/torvane.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "messages/messages.h"

namespace torvane {
namespace {

TEST(StatusWords, EveryStatusHasTheLibrarysEnglishUnderItsKey) {
  std::set<std::string> keys;
  for (torvane_status status = 0; std::strcmp(torvane_status_name(status), "unknown") != 0;
       ++status) {
    SCOPED_TRACE(torvane_status_name(status));
    keys.insert(torvane_status_name(status));
    EXPECT_EQ(status_text(status), torvane_strerror(status));
    bool listed = false;
    for (const StatusWords& words : status_words()) {
      if (words.key == std::string(torvane_status_name(status))) {
        listed = true;
        EXPECT_STREQ(words.english, torvane_strerror(status));
      }
    }
    EXPECT_TRUE(listed) << "no translatable text for this status";
  }
  for (const StatusWords& words : status_words()) {
    EXPECT_TRUE(keys.count(words.key)) << words.key << " is no status of the library";
  }
}

TEST(StatusWords, AnIntThatIsNoStatusKeepsTheLibrarysWords) {
  EXPECT_EQ(status_text(-1), torvane_strerror(-1));
  EXPECT_EQ(status_text(1000), torvane_strerror(1000));
}

TEST(PictureWords, AListOfShapesIsCutAfterTheMostAndSaysHowManyMore) {
  std::vector<torvane_dat_shape> shapes;
  for (int pages = 1; pages <= 14; ++pages) shapes.push_back({pages, 2, 3});
  struct Case {
    size_t count, most;
    const char* text;
  };
  const Case cases[] = {
      {0, 12, ""},
      {1, 12, "1x2x3"},
      {12, 12,
       "1x2x3, 2x2x3, 3x2x3, 4x2x3, 5x2x3, 6x2x3, 7x2x3, 8x2x3, 9x2x3, 10x2x3, 11x2x3, "
       "12x2x3"},  // exactly the most: all of them, and no "more"
      {13, 12,
       "1x2x3, 2x2x3, 3x2x3, 4x2x3, 5x2x3, 6x2x3, 7x2x3, 8x2x3, 9x2x3, 10x2x3, 11x2x3, "
       "12x2x3 and 1 more"},
      {14, 2, "1x2x3, 2x2x3 and 12 more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const std::vector<torvane_dat_shape> listed(shapes.begin(),
                                                shapes.begin() + static_cast<long>(c.count));
    EXPECT_EQ(shapes_text(listed, c.most), c.text);
  }
}

TEST(PictureWords, AFailedReadNamesItsCauseAndAnUntoldOneAsAnInputError) {
  const torvane_info info{};
  EXPECT_EQ(picture_problem_text(TORVANE_ERR_READ, info, EACCES),
            std::string("cannot read: ") + std::strerror(EACCES));
  EXPECT_EQ(picture_problem_text(TORVANE_ERR_READ, info, 0),
            std::string("cannot read: ") + std::strerror(EIO));
}

TEST(PictureWords, ADatWhoseShapeIsNotChosenSaysSoWithItsFits) {
  // 257 bytes after a one-entry table, of one page, one row, one byte in
  // the header's low bytes: 1x257x1, 257x1x1 and 1x1x257 fit.
  std::vector<uint8_t> dat = {1, 1, 1, 2, 0, 0, 0, 0, 0xFF, 0xFF};
  dat.resize(dat.size() + 257, 0x55);
  torvane_picture* picture = nullptr;
  ASSERT_EQ(torvane_open_memory(dat.data(), dat.size(), &picture), TORVANE_ERR_SHAPE_AMBIGUOUS);
  EXPECT_EQ(unchosen_shape_text(TORVANE_ERR_SHAPE_AMBIGUOUS, picture),
            "several shapes fit this .DAT: 1x257x1, 257x1x1, 1x1x257");
  // No pages of a shape not chosen are told.
  torvane_info info;
  EXPECT_EQ(torvane_get_info(picture, &info), TORVANE_ERR_SHAPE_AMBIGUOUS);
  EXPECT_EQ(info.kind, TORVANE_DAT);
  EXPECT_EQ(info.pages, 0);
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(info.height, 0);
  EXPECT_EQ(info.dat_fits, 3);
  torvane_close(picture);
}

TEST(PictureWords, APageOverTheLimitIsToldWithTheLimitItIsHeldTo) {
  // 8192 x 8192 pixels declared by 2052 bytes.
  std::vector<uint8_t> tiny(48, 0);
  const uint8_t fields[][3] = {
      {14, 0x00, 0x04}, {16, 0x00, 0x20}, {22, 1, 0}, {36, 48, 0}, {38, 48, 0}};
  std::memcpy(tiny.data() + 2, "KORU", 4);
  for (const auto& field : fields) {
    tiny[field[0]] = field[1];
    tiny[field[0] + 1u] = field[2];
  }
  tiny.insert(tiny.end(), {0xFF, 0xFF, 0, 0});
  tiny.resize(2052, 0x0F);
  torvane_picture* picture = nullptr;
  ASSERT_EQ(torvane_open_memory(tiny.data(), tiny.size(), &picture), TORVANE_OK);
  EXPECT_EQ(over_pixel_limit_text(picture, 1, 8192, 8192),
            "page 1 is 8192 x 8192 pixels, over the limit of 4210304");
  EXPECT_EQ(scaled_over_pixel_limit_text(1, 320, 200, 20000, 20000, 134217728),
            "page 1 is 320 x 200 pixels: a scaled size of 20000 x 20000 is over the limit of "
            "134217728");
  torvane_close(picture);
}

}  // namespace
}  // namespace torvane
