#pragma once

// Running a Windows program of make windows under wine, for the tests of
// both .exe files: wine's prefix in the build, made by the first run, its
// logs kept quiet, and the locales that the build made for it.

#include <cstdlib>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace torvane {

inline const bool kWineSetUp = [] {
  setenv("WINEPREFIX", TORVANE_WINE_PREFIX, 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("LOCPATH", TORVANE_LOCALES, 1);
  return true;
}();

// The locale under which wine takes code page 932 for the OEM and ANSI code
// pages, as Japanese Windows has them; the locale need not be installed.
inline constexpr char kJapaneseLocale[] = "ja_JP.UTF-8";

// The words and options that start `exe` under wine in `locale`, standard
// error captured.
inline std::vector<std::string> wine_words(const std::string& exe,
                                           const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {exe};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}
inline BinaryOptions wine_options(const std::string& locale) {
  BinaryOptions options;
  options.binary = TORVANE_WINE;
  options.locale = locale;
  options.capture_errors = true;
  return options;
}

// Runs `exe` under wine in `directory`, standard error captured.
inline BinaryRun run_under_wine(const std::string& exe, const TempDir& directory,
                                const std::vector<std::string>& arguments,
                                const std::string& locale = kJapaneseLocale) {
  return run_binary(directory.path(), wine_words(exe, arguments), wine_options(locale));
}

}  // namespace torvane
