// The front ends translate the library's statuses by their stable keys:
// each key's English must be torvane_strerror's, word for word, or the
// Japanese would stand for a text that the library no longer says.

#include <gtest/gtest.h>
#include <torvane/torvane.h>

#include <cstring>
#include <set>
#include <string>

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

}  // namespace
}  // namespace torvane
