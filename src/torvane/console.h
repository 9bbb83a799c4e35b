#pragma once

// Console messages. The texts are Shift_JIS, as on the DOS console they were
// written for; each is shown in the console's own encoding where that can
// hold them. Standard output is a text stream: every line feed of a text goes
// out as CR LF. File names inside messages are written as the user gave them.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "files/output_sink.h"

namespace torvane {

enum class Message {
  kUsage,
  kSourceMissing,  // %s: the source name
  kTargetFailed,   // %s: the target name
  kReadError,
  kWrongFormat,  // %s: the source name
  kProgress,     // %d / %d: page, page count
  kWriteFailed,  // %s: the target name; the last message
};
constexpr int kMessageCount = static_cast<int>(Message::kWriteFailed) + 1;

// The message's text in Shift_JIS, with its printf-style directives.
std::string_view shift_jis_text(Message message);

// The one line, in ASCII, shown before the usage line.
std::string banner_text();

// True for the names a locale may give the Shift_JIS code set.
bool is_shift_jis_codeset(std::string_view codeset);

// True for the names of UTF-8.
bool is_utf8_codeset(std::string_view codeset);

// True for the names of ASCII, which holds none of the texts.
bool is_ascii_codeset(std::string_view codeset);

// The code set that a locale's name states after its ".", as in
// "ja_JP.UTF-8@variant", or empty where it states none.
std::string_view codeset_in_locale_name(std::string_view locale);

// The message's text in UTF-8, as built in.
std::string_view utf8_text(Message message);

// The texts as the console will show them: converted from Shift_JIS to
// `codeset` when that is another code set that holds every text, else the
// Shift_JIS bytes as they are; line feeds already turned into CR LF.
// The texts are made when they are first asked for: a run that prints
// nothing converts nothing.
class MessageTexts {
 public:
  static MessageTexts for_codeset(const char* codeset);
  const std::string& text(Message message) const;
  const std::string& banner() const;
  bool converted() const {
    resolve();
    return converted_;
  }

 private:
  // Picks the code set's way, converting every text where iconv is needed:
  // whether the code set holds them all is known only then. The built-in
  // forms are made a text at a time, as they are asked for: a small
  // picture's run prints one message only.
  void resolve() const;

  std::string codeset_;
  mutable bool resolved_ = false;
  mutable bool built_in_utf8_ = false;  // the UTF-8 texts; else Shift_JIS, unless converted
  mutable unsigned made_ = 0;           // a bit for each text made in texts_
  mutable std::string texts_[kMessageCount];
  mutable std::string banner_;
  mutable bool converted_ = false;
};

// Prints messages. On a terminal each goes out at once; otherwise output is
// held in a buffer that is written when it fills and by flush(). Failed
// writes are not reported.
class Console {
 public:
  // Each write holds whole messages and at most PIPE_BUF bytes, which a
  // pipe takes at once: several torvanes writing into one pipe, as the
  // batch recipe runs them, never mix their lines.
  static constexpr size_t kBufferSize = 4096;

  Console(OutputSink& sink, MessageTexts texts, bool immediate);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void print_banner();
  // Fills the text's %s and %d directives with `arguments` in order, as given.
  void print(Message message, std::initializer_list<std::string_view> arguments = {});
  void flush();

 private:
  void emit(std::string_view bytes);

  OutputSink& sink_;
  MessageTexts texts_;
  bool immediate_;
  std::string pending_;
  std::string line_;
};

}  // namespace torvane
