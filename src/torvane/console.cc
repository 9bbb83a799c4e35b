#include "console.h"

#ifndef _WIN32
#include <iconv.h>
#endif

#include <iterator>

#include "version.h"

namespace torvane {

namespace {

// clang-format off
// The texts in the order of Message: the Shift_JIS bytes, which are the
// texts' own, and the same in UTF-8, the common console's, built in so that
// a UTF-8 console needs no conversion at all. A test checks that the two
// agree.
struct MessageText {
  Message message;
  std::string_view shift_jis;
  std::string_view utf8;
};
constexpr MessageText kTexts[] = {
    // ﾌｧｲﾙ in half-width katakana: single bytes in Shift_JIS.
    {Message::kUsage,
     "   \x8Eg\x97p\x96@ : torvane \xCC\xA7\xB2\xD9\x96\xBC[.KRU]\n",
     "   使用法 : torvane ﾌｧｲﾙ名[.KRU]\n"},
    {Message::kSourceMissing,
     "\x83t\x83@\x83" "C\x83\x8B %s \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1"
     "\x82\xE6\n",
     "ファイル %s が見つかりませんよ\n"},
    {Message::kTargetFailed,
     "\x8Fo\x97\xCD\x83t\x83@\x83" "C\x83\x8B %s \x82\xAA\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82"
     "\xDC\x82\xB9\x82\xF1\n",
     "出力ファイル %s がオープンできません\n"},
    {Message::kReadError,
     "\x83t\x83@\x83" "C\x83\x8B\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x83G\x83\x89\x81[\x82\xC5\x82\xB7\n",
     "ファイル読み込みエラーです\n"},
    {Message::kWrongFormat,
     "%s \x82\xCDKORU\x83t\x83H\x81[\x83}\x83" "b\x83g\x82\xC5\x82\xCD\x97L\x82\xE8\x82\xDC\x82\xB9\x82"
     "\xF1\n",
     "%s はKORUフォーマットでは有りません\n"},
    // The full stop is full-width; the line ends in a carriage return only.
    {Message::kProgress,
     "\x95\xCF\x8A\xB7\x92\x86\x82\xC5\x82\xB7\x81" "D\x82\xB5\x82\xCE\x82\xE7\x82\xAD\x82\xA8\x91\xD2"
     "\x82\xBF\x89\xBA\x82\xB3\x82\xA2 %d / %d\r",
     "変換中です．しばらくお待ち下さい %d / %d\r"},
    {Message::kWriteFailed,
     "\x8Fo\x97\xCD\x83t\x83@\x83" "C\x83\x8B %s \x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82"
     "\xB9\x82\xF1\n",
     "出力ファイル %s に書き込めません\n"},
};
// clang-format on
static_assert(std::size(kTexts) == kMessageCount, "one text for each message");

constexpr bool texts_in_message_order() {
  for (int i = 0; i < kMessageCount; ++i) {
    if (kTexts[i].message != static_cast<Message>(i)) return false;
  }
  return true;
}
static_assert(texts_in_message_order(), "the texts stand in the order of Message");

// A code set's name in capitals without '-' and '_', as the names a locale
// gives one vary: "utf8", "UTF-8", "Shift_JIS", "SHIFT-JIS".
std::string folded_codeset(std::string_view codeset) {
  std::string folded;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    folded += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return folded;
}

// Code page 932, the DOS console's: it names the bytes the texts are in.
constexpr char kTextCodeset[] = "CP932";

std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

#ifndef _WIN32
bool convert(iconv_t converter, std::string_view text, std::string& out) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string converted(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* to = converted.data();
  size_t to_left = converted.size();
  if (iconv(converter, &in, &in_left, &to, &to_left) == static_cast<size_t>(-1)) return false;
  if (iconv(converter, nullptr, nullptr, &to, &to_left) == static_cast<size_t>(-1)) return false;
  converted.resize(converted.size() - to_left);
  out = std::move(converted);
  return true;
}
#endif

}  // namespace

std::string_view shift_jis_text(Message message) {
  return kTexts[static_cast<int>(message)].shift_jis;
}

std::string banner_text() {
  return "torvane " TORVANE_VERSION " (" TORVANE_RELEASE_DATE
         ") - KORU to monochrome .DAT converter. Copyright (c) 2026 the torvane developers.\n";
}

bool is_shift_jis_codeset(std::string_view codeset) {
  const std::string folded = folded_codeset(codeset);
  for (std::string_view name : {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI", "CSSHIFTJIS",
                                "CSWINDOWS31J", "IBM943"}) {
    if (folded == name) return true;
  }
  return false;
}

bool is_utf8_codeset(std::string_view codeset) { return folded_codeset(codeset) == "UTF8"; }

bool is_ascii_codeset(std::string_view codeset) {
  const std::string folded = folded_codeset(codeset);
  return folded == "ANSIX3.41968" || folded == "ASCII" || folded == "USASCII";
}

std::string_view codeset_in_locale_name(std::string_view locale) {
  const size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view codeset = locale.substr(dot + 1);
  return codeset.substr(0, codeset.find('@'));
}

std::string_view utf8_text(Message message) { return kTexts[static_cast<int>(message)].utf8; }

MessageTexts MessageTexts::for_codeset(const char* codeset) {
  MessageTexts texts;
  texts.codeset_ = codeset != nullptr ? codeset : "";
  return texts;
}

void MessageTexts::resolve() const {
  if (resolved_) return;
  resolved_ = true;
  if (is_utf8_codeset(codeset_)) {
    built_in_utf8_ = true;
    converted_ = true;
    return;
  }
  // On Windows the texts are asked for in UTF-8 alone: the console's sink
  // turns them into its code page.
#ifndef _WIN32
  // ASCII, the C and POSIX locales' code set, holds none of the texts: no
  // converter need be loaded to find that out, which in a static build costs
  // more than a small picture's whole conversion.
  if (codeset_.empty() || is_shift_jis_codeset(codeset_) || is_ascii_codeset(codeset_)) return;
  iconv_t converter = iconv_open(codeset_.c_str(), kTextCodeset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return;
  std::string converted[kMessageCount];
  bool convertible = true;
  for (int i = 0; i < kMessageCount && convertible; ++i)
    convertible = convert(converter, kTexts[i].shift_jis, converted[i]);
  iconv_close(converter);
  if (!convertible) return;
  for (int i = 0; i < kMessageCount; ++i) texts_[i] = with_crlf(converted[i]);
  made_ = (1u << kMessageCount) - 1;
  converted_ = true;
#endif
}

const std::string& MessageTexts::text(Message message) const {
  resolve();
  const int index = static_cast<int>(message);
  if ((made_ & (1u << index)) == 0) {
    texts_[index] = with_crlf(built_in_utf8_ ? kTexts[index].utf8 : kTexts[index].shift_jis);
    made_ |= 1u << index;
  }
  return texts_[index];
}

const std::string& MessageTexts::banner() const {
  if (banner_.empty()) banner_ = with_crlf(banner_text());
  return banner_;
}

Console::Console(OutputSink& sink, MessageTexts texts, bool immediate)
    : sink_(sink), texts_(std::move(texts)), immediate_(immediate) {
  if (!immediate_) pending_.reserve(kBufferSize);
}

void Console::print_banner() { emit(texts_.banner()); }

void Console::print(Message message, std::initializer_list<std::string_view> arguments) {
  const std::string& text = texts_.text(message);
  const std::string_view* argument = arguments.begin();
  line_.clear();
  // The text between directives goes in whole: a large picture prints a
  // progress line for each of up to 32767 pages.
  size_t copied = 0;
  for (size_t at = text.find('%'); at != std::string::npos && argument != arguments.end();
       at = text.find('%', at + 1)) {
    if (at + 1 == text.size() || (text[at + 1] != 's' && text[at + 1] != 'd')) continue;
    line_.append(text, copied, at - copied);
    line_ += *argument++;
    copied = at + 2;
    ++at;
  }
  line_.append(text, copied);
  emit(line_);
}

void Console::emit(std::string_view bytes) {
  // A failed write to standard output is ignored: it must neither stop the
  // run nor change its status.
  if (immediate_) {
    static_cast<void>(sink_.write(bytes.data(), bytes.size()));
    return;
  }
  if (pending_.size() + bytes.size() > kBufferSize) {
    flush();
    if (bytes.size() > kBufferSize) {
      static_cast<void>(sink_.write(bytes.data(), bytes.size()));
      return;
    }
  }
  pending_ += bytes;
}

void Console::flush() {
  if (!pending_.empty()) static_cast<void>(sink_.write(pending_.data(), pending_.size()));
  pending_.clear();
}

}  // namespace torvane
