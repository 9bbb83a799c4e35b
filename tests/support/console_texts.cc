/*
 * Looks a message up in a table of UTF-8 templates and fills its placeholders from left to right;
 * the progress text is built from the same lookup, once per page. Results stay in UTF-8 until a
 * caller converts them, and both directions share one iconv helper that opens and closes its own
 * converter, so no state passes between calls. An unknown message or a failed conversion throws.
 */
#include "console_texts.h"

#include <iconv.h>

#include <stdexcept>
#include <utility>

namespace torvane {

namespace {

// clang-format off
const std::pair<Message, const char*> kUtf8Texts[] = {
    {Message::kUsage, "   使用法 : torvane ﾌｧｲﾙ名[.KRU]\r\n"},
    {Message::kSourceMissing, "ファイル %s が見つかりませんよ\r\n"},
    {Message::kTargetFailed, "出力ファイル %s がオープンできません\r\n"},
    {Message::kReadError, "ファイル読み込みエラーです\r\n"},
    {Message::kWrongFormat, "%s はKORUフォーマットでは有りません\r\n"},
    {Message::kProgress, "変換中です．しばらくお待ち下さい %d / %d\r"},
    {Message::kWriteFailed, "出力ファイル %s に書き込めません\r\n"},
};
// clang-format on

}  // namespace

std::string expected_message(Message message, std::initializer_list<std::string> arguments) {
  std::string text;
  for (const auto& [known, utf8] : kUtf8Texts) {
    if (known == message) text = utf8;
  }
  if (text.empty()) throw std::logic_error("no expected text for a message");
  const std::string* argument = arguments.begin();
  std::string filled;
  for (size_t i = 0; i < text.size(); ++i) {
    // A placeholder with no argument left is copied as it stands, and surplus arguments are
    // ignored. Filled text is not scanned again, so a file name containing %s stays intact.
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd') &&
        argument != arguments.end()) {
      filled += *argument++;
      ++i;
    } else {
      filled += text[i];
    }
  }
  return filled;
}

std::string progress_text(int pages) {
  std::string lines;
  // Pages count from 1: for 2 pages the lines end in "1 / 2" and "2 / 2", each with a bare CR; 0
  // pages give an empty string.
  for (int page = 1; page <= pages; ++page)
    lines += expected_message(Message::kProgress, {std::to_string(page), std::to_string(pages)});
  return lines;
}

namespace {

std::string converted_by_iconv(const std::string& text, const char* to, const char* from) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error(std::string("no converter to ") + to);
  // Output can outgrow input: a two-byte CP932 kanji takes three bytes in UTF-8.
  std::string out(text.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* into = out.data();
  size_t to_left = out.size();
  size_t result = iconv(converter, &in, &in_left, &into, &to_left);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1)) throw std::runtime_error("not convertible: " + text);
  // Drops the unused tail: 10 bytes in give a buffer of 28, and with 13 left over 15 remain.
  out.resize(out.size() - to_left);
  return out;
}

}  // namespace

std::string to_shift_jis(const std::string& utf8) {
  return converted_by_iconv(utf8, "CP932", "UTF-8");
}

std::string to_utf8(const std::string& shift_jis) {
  return converted_by_iconv(shift_jis, "UTF-8", "CP932");
}

}  // namespace torvane
