#include "torvane/console.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <set>

#include "support/console_texts.h"
#include "support/file_fakes.h"
#include "version.h"

namespace torvane {

namespace {

// The UTF-8 texts are built in; they must be what iconv makes of the
// Shift_JIS ones, byte for byte.
TEST(MessageTexts, TheBuiltInUtf8TextsAreIconvsConversionOfTheShiftJisOnes) {
  for (int i = 0; i < kMessageCount; ++i) {
    const Message message = static_cast<Message>(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(to_utf8(std::string(shift_jis_text(message))), std::string(utf8_text(message)));
  }
}

TEST(MessageTexts, ALocaleNameStatesItsCodeSetAfterTheDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"ja_JP.UTF-8", "UTF-8"}, {"C.utf8", "utf8"}, {"ja_JP.eucJP@euro", "eucJP"},
      {"ja_JP.SJIS", "SJIS"},   {"C", ""},          {"POSIX", ""},
      {"de_DE@euro", ""},       {"", ""},
  };
  for (const auto& [locale, codeset] : cases)
    EXPECT_EQ(codeset_in_locale_name(locale), codeset) << locale;
  EXPECT_TRUE(is_utf8_codeset("utf8"));
  EXPECT_TRUE(is_utf8_codeset("UTF-8"));
  EXPECT_FALSE(is_utf8_codeset("UTF-16"));
}

TEST(MessageTexts, AreTheShiftJisTextsShownInTheConsolesEncoding) {
  const MessageTexts utf8 = MessageTexts::for_codeset("UTF-8");
  const MessageTexts shift_jis = MessageTexts::for_codeset("SHIFT_JIS");
  ASSERT_TRUE(utf8.converted());
  ASSERT_FALSE(shift_jis.converted());
  for (int i = 0; i < kMessageCount; ++i) {
    const Message message = static_cast<Message>(i);
    // Unfilled, the directives stand as they are.
    const std::string text = expected_message(message);
    EXPECT_EQ(utf8.text(message), text);
    EXPECT_EQ(shift_jis.text(message), to_shift_jis(text)) << text;
  }
}

TEST(MessageTexts, UsageWritesFileNameInHalfWidthKatakana) {
  // ﾌ ｧ ｲ ﾙ are single Shift_JIS bytes; 名 is two.
  EXPECT_NE(shift_jis_text(Message::kUsage).find("\xCC\xA7\xB2\xD9\x96\xBC"), std::string::npos);
}

TEST(MessageTexts, CodesetDecidesBetweenConversionAndShiftJisAsItIs) {
  struct Case {
    const char* codeset;
    bool converted;
  };
  const Case cases[] = {
      {"UTF-8", true},
      {"utf8", true},
      {"EUC-JP", true},
      {"SHIFT_JIS", false},  // the texts' own: as they are
      {"SJIS", false},
      {"CP932", false},
      {"WINDOWS-31J", false},
      {"ANSI_X3.4-1968", false},  // the C and POSIX locales: cannot hold them
      {"US-ASCII", false},
      {"ISO-8859-1", false},      // cannot hold them either
      {"NO-SUCH-CODESET", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    const MessageTexts texts = MessageTexts::for_codeset(c.codeset);
    EXPECT_EQ(texts.converted(), c.converted) << (c.codeset ? c.codeset : "(null)");
    if (!c.converted) {
      EXPECT_EQ(texts.text(Message::kReadError),
                to_shift_jis(expected_message(Message::kReadError)));
    }
  }
  // EUC-JP writes half-width katakana behind the single shift 8E.
  EXPECT_NE(MessageTexts::for_codeset("EUC-JP").text(Message::kUsage).find("\x8E\xCC\x8E\xA7"),
            std::string::npos);
}

TEST(MessageTexts, AsciiIsToldByItsNames) {
  for (const char* name : {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "us_ascii"})
    EXPECT_TRUE(is_ascii_codeset(name)) << name;
  for (const char* name : {"UTF-8", "EUC-JP", "ISO-8859-1", "SHIFT_JIS", ""})
    EXPECT_FALSE(is_ascii_codeset(name)) << name;
}

TEST(Banner, IsOneAsciiLineWithNameVersionAndDate) {
  const std::string banner = MessageTexts::for_codeset("UTF-8").banner();
  EXPECT_EQ(banner.rfind("torvane " TORVANE_VERSION, 0), 0u);
  EXPECT_NE(banner.find(TORVANE_RELEASE_DATE), std::string::npos);
  EXPECT_NE(banner.find("Copyright"), std::string::npos);
  ASSERT_GE(banner.size(), 2u);
  EXPECT_EQ(banner.substr(banner.size() - 2), "\r\n");
  EXPECT_EQ(banner.find('\n'), banner.size() - 1);
  for (char c : banner) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(Console, FillsArgumentsAsGivenWithoutConvertingThem) {
  RecordingSink sink;
  Console console(sink, MessageTexts::for_codeset("UTF-8"), /*immediate=*/true);
  // A Shift_JIS name (絵.KRU) that is not UTF-8, and one holding a directive.
  console.print(Message::kSourceMissing, {"\x8A\x47.KRU"});
  console.print(Message::kWrongFormat, {"100%s.KRU"});
  console.print(Message::kProgress, {"7", "12"});
  EXPECT_EQ(sink.writes, (std::vector<std::string>{
                             expected_message(Message::kSourceMissing, {"\x8A\x47.KRU"}),
                             expected_message(Message::kWrongFormat, {"100%s.KRU"}),
                             expected_message(Message::kProgress, {"7", "12"}),
                         }));
}

TEST(Console, OnATerminalEachMessageGoesOutAtOnce) {
  RecordingSink sink;
  Console console(sink, MessageTexts::for_codeset("UTF-8"), /*immediate=*/true);
  console.print(Message::kProgress, {"1", "2"});
  EXPECT_EQ(sink.writes.size(), 1u);
  console.print(Message::kProgress, {"2", "2"});
  EXPECT_EQ(sink.writes.size(), 2u);
}

TEST(Console, RedirectedOutputIsHeldUntilFlushOrAFullBuffer) {
  RecordingSink sink;
  Console console(sink, MessageTexts::for_codeset("C"), /*immediate=*/false);
  console.print_banner();
  console.print(Message::kUsage);
  EXPECT_TRUE(sink.writes.empty());
  console.flush();
  EXPECT_EQ(sink.all(), MessageTexts::for_codeset("C").banner() +
                            to_shift_jis(expected_message(Message::kUsage)));

  // Many progress lines: the buffer goes out whole when full, in order,
  // each write within what a pipe takes at once and ending where a
  // message ends, so that writers sharing a pipe never split a line.
  RecordingSink many;
  Console busy(many, MessageTexts::for_codeset("UTF-8"), /*immediate=*/false);
  std::string expected;
  std::set<size_t> message_ends;
  for (int page = 1; page <= 5000; ++page) {
    busy.print(Message::kProgress, {std::to_string(page), "5000"});
    expected += expected_message(Message::kProgress, {std::to_string(page), "5000"});
    message_ends.insert(expected.size());
  }
  busy.flush();
  EXPECT_EQ(many.all(), expected);
  EXPECT_GT(many.writes.size(), 1u);
  size_t written = 0;
  for (const std::string& piece : many.writes) {
    EXPECT_LE(piece.size(), size_t{PIPE_BUF});
    written += piece.size();
    EXPECT_EQ(message_ends.count(written), 1u) << "a write ends inside a message, at " << written;
  }
}

TEST(Console, AFailedWriteLosesOnlyItsOwnOutput) {
  RecordingSink sink;
  sink.fail = true;
  Console console(sink, MessageTexts::for_codeset("UTF-8"), /*immediate=*/true);
  console.print(Message::kProgress, {"1", "2"});
  sink.fail = false;
  console.print(Message::kProgress, {"2", "2"});
  EXPECT_EQ(sink.all(), expected_message(Message::kProgress, {"2", "2"}));
}

}  // namespace

}  // namespace torvane
