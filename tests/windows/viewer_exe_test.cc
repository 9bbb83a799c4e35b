// torvane-view.exe under wine in a real window on an X server of its own
// (tests/with_xvfb.sh): page 1 of BARS4.KRU pixel for pixel at --zoom 1 in
// a screenshot (xwd), against Linux torvane-png's page; the right arrow
// shows page 2; a bomb's message in the window, which still answers keys,
// in English and, under a Japanese UI language, in Japanese. The window's
// texts past its title are read by window_texts.exe. Skipped where no X
// server is given (DISPLAY). Its command line needs no window: the GTK
// viewer's cases (tests/viewer/command_line_test.sh), run under wine.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "linux_dat.h"
#include "png_test_support.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "wine.h"

namespace torvane {

namespace {

// One run of an X client tool, given 10 seconds: a client waits without
// end while another holds the server grabbed, as wine may. Its standard
// output.
std::string x_tool(const std::string& tool, const std::vector<std::string>& arguments) {
  BinaryOptions options;
  options.binary = "/usr/bin/timeout";
  options.capture_errors = true;
  std::vector<std::string> words = {"10", tool};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run_binary("/", words, options).output;
}

// The window whose title holds `words`, within `seconds`, among those
// whose title holds `among`; its id and title.
std::optional<std::pair<std::string, std::string>> window_titled(
    const std::string& words, int seconds, const std::string& among = "torvane-view") {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    std::string ids = x_tool("/usr/bin/xdotool", {"search", "--name", among});
    for (size_t at = 0; at < ids.size();) {
      const size_t end = ids.find('\n', at);
      const std::string id = ids.substr(at, end - at);
      at = end == std::string::npos ? ids.size() : end + 1;
      if (id.empty()) continue;
      std::string title = x_tool("/usr/bin/xdotool", {"getwindowname", id});
      if (!title.empty() && title.back() == '\n') title.pop_back();
      if (title.find(words) != std::string::npos) return std::make_pair(id, title);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

struct Screen {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
};

// The whole screen, through xwd: its header of big-endian words, then the
// colour map, then pixels of 3 or 4 bytes in the server's byte order, in
// rows that may be padded.
Screen screenshot(const TempDir& directory) {
  BinaryOptions options;
  options.binary = "/usr/bin/timeout";
  options.output_path = directory.file("screen.xwd");
  write_file(*options.output_path, {});  // the runner opens it, and makes none
  run_binary("/", {"10", "/usr/bin/xwd", "-root", "-silent"}, options);
  const Bytes xwd = read_file(directory.file("screen.xwd"));
  Screen screen;
  if (xwd.size() < 100) return screen;
  auto word = [&](size_t index) {
    const uint8_t* at = &xwd[index * 4];
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
  };
  const uint32_t header_size = word(0), byte_order = word(7), bits_per_pixel = word(11),
                 bytes_per_line = word(12), colours = word(19);
  const size_t pixel_bytes = bits_per_pixel / 8;
  screen.width = int(word(4));
  screen.height = int(word(5));
  const size_t start = header_size + size_t(colours) * 12;
  EXPECT_TRUE(pixel_bytes == 3 || pixel_bytes == 4) << bits_per_pixel;
  if (pixel_bytes < 3 || bytes_per_line < screen.width * pixel_bytes) return {};
  if (xwd.size() < start + size_t(bytes_per_line) * screen.height) return {};
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const uint8_t* p = &xwd[start + size_t(y) * bytes_per_line + size_t(x) * pixel_bytes];
      // Least significant byte first: blue, green, red.
      screen.pixels.push_back(
          byte_order == 0 ? Rgb{p[2], p[1], p[0]}
                          : Rgb{p[pixel_bytes - 3], p[pixel_bytes - 2], p[pixel_bytes - 1]});
    }
  }
  return screen;
}

// Whether `page` stands somewhere on `screen`, pixel for pixel.
bool shows(const Screen& screen, const DecodedPng& page) {
  const int width = int(page.width), height = int(page.height);
  for (int top = 0; top + height <= screen.height; ++top) {
    for (int left = 0; left + width <= screen.width; ++left) {
      bool same = true;
      for (int y = 0; y < height && same; ++y)
        for (int x = 0; x < width && same; ++x)
          same = screen.pixels[size_t(top + y) * screen.width + left + x] ==
                 page.pixels[size_t(y) * width + x];
      if (same) return true;
    }
  }
  return false;
}

DecodedPng linux_page(const TempDir& directory, const std::string& picture, int page) {
  const std::string name = "page" + std::to_string(page) + ".png";
  const BinaryRun run =
      run_png(directory.path(), {"--page", std::to_string(page), "--output", name, picture});
  EXPECT_EQ(run.status, 0) << run.errors;
  return decode_png(directory.file(name));
}

// torvane-view.exe running until the end of the test, under `locale`,
// whose language wine gives Windows' UI.
class Viewer {
 public:
  Viewer(const TempDir& directory, const std::vector<std::string>& arguments,
         const std::string& locale = "C.UTF-8") {
    spawned_ = spawn_binary(directory.path(), wine_words(TORVANE_WINDOWS_VIEWER, arguments),
                            wine_options(locale));
  }
  ~Viewer() {
    kill(spawned_.pid, SIGTERM);
    wait_binary(spawned_.pid);
    if (spawned_.output_fd >= 0) close(spawned_.output_fd);
    if (spawned_.error_fd >= 0) close(spawned_.error_fd);
  }

 private:
  SpawnedBinary spawned_;
};

void press(const std::string& window, const std::string& key) {
  x_tool("/usr/bin/xdotool", {"windowfocus", "--sync", window});
  x_tool("/usr/bin/xdotool", {"key", key});
}

// The viewer's window texts (window_texts.exe) once they hold `words`,
// within `seconds`; the last ones read otherwise.
std::string window_texts_holding(const TempDir& directory, const std::string& words, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string texts;
  do {
    texts = run_under_wine(TORVANE_WINDOWS_WINDOW_TEXTS, directory, {}, "C.UTF-8").output;
    if (texts.find(words) != std::string::npos) return texts;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  } while (std::chrono::steady_clock::now() < until);
  return texts;
}

// Gives the Save dialog that `keys` open in `window` the file `path`, and
// waits for it to be written; its bytes, empty where none came.
Bytes save_through_dialog(const std::string& window, const std::string& keys,
                          const std::string& path, int seconds) {
  press(window, keys);
  const auto dialog = window_titled("Save As", seconds, "Save As");
  if (!dialog) return {};
  std::string windows_path = "Z:" + path;
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
  x_tool("/usr/bin/xdotool", {"windowfocus", "--sync", dialog->first});
  x_tool("/usr/bin/xdotool", {"key", "ctrl+a"});
  x_tool("/usr/bin/xdotool", {"type", "--delay", "20", windows_path});
  x_tool("/usr/bin/xdotool", {"key", "Return"});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  struct stat about;
  while (stat(path.c_str(), &about) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  // The file comes whole under its name, renamed into place.
  return stat(path.c_str(), &about) == 0 ? read_file(path) : Bytes{};
}

// The first wine window can take tens of seconds on a loaded machine.
constexpr int kFirstWindowSeconds = 120;
constexpr int kAnswerSeconds = 30;

}  // namespace

TEST(WindowsViewer, ShowsPageOneExactlyAndTheRightArrowShowsPageTwo) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X server: make test-windows runs this under Xvfb";
  TempDir directory;
  write_file(directory.file("BARS4.KRU"), read_file(kSamples + "/BARS4.KRU"));
  const DecodedPng page1 = linux_page(directory, "BARS4.KRU", 1);
  const DecodedPng page2 = linux_page(directory, "BARS4.KRU", 2);
  Viewer viewer(directory, {"--zoom", "1", "BARS4.KRU"});
  const auto window = window_titled("BARS4.KRU — page 1 of 2 — torvane-view", kFirstWindowSeconds);
  ASSERT_TRUE(window);
  // The page count is in the status bar too, always in sight.
  EXPECT_NE(window_texts_holding(directory, "Page 1 of 2", kAnswerSeconds).find("Page 1 of 2"),
            std::string::npos);
  // The page is drawn off the window's thread: give it its moment.
  bool found = false;
  for (int tries = 0; tries < 20 && !found; ++tries) {
    found = shows(screenshot(directory), page1);
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(found) << "page 1 is not on the screen pixel for pixel";
  EXPECT_FALSE(shows(screenshot(directory), page2));

  press(window->first, "Right");
  ASSERT_TRUE(window_titled("BARS4.KRU — page 2 of 2", kAnswerSeconds));
  found = false;
  for (int tries = 0; tries < 20 && !found; ++tries) {
    found = shows(screenshot(directory), page2);
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(found) << "page 2 is not on the screen pixel for pixel";
}

// Ctrl+S saves the .DAT through the Save dialog, Linux torvane's bytes;
// Ctrl+Shift+S the page shown as a PNG, torvane-png.exe's bytes for it.
TEST(WindowsViewer, SavesTheDatAndThePageShownThroughTheSaveDialog) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X server: make test-windows runs this under Xvfb";
  TempDir directory;
  const Bytes bars4 = read_file(kSamples + "/BARS4.KRU");
  write_file(directory.file("BARS4.KRU"), bars4);
  const BinaryRun png = run_under_wine(TORVANE_WINDOWS_TORVANE_PNG, directory,
                                       {"--page", "2", "--output", "PAGE2.png", "BARS4.KRU"});
  ASSERT_EQ(png.status, 0) << png.errors;
  Viewer viewer(directory, {"BARS4.KRU"});
  const auto window = window_titled("BARS4.KRU — page 1 of 2", kFirstWindowSeconds);
  ASSERT_TRUE(window);
  EXPECT_EQ(save_through_dialog(window->first, "ctrl+s", directory.file("SAVED.DAT"),
                                kAnswerSeconds),
            linux_dat(bars4));
  press(window->first, "Right");
  ASSERT_TRUE(window_titled("BARS4.KRU — page 2 of 2", kAnswerSeconds));
  EXPECT_EQ(save_through_dialog(window->first, "ctrl+shift+s", directory.file("SAVED.png"),
                                kAnswerSeconds),
            read_file(directory.file("PAGE2.png")));
}

// A bomb's page is refused with its message in the page's place, and the
// window still answers: Tab goes on to the next picture. In English, and
// in Japanese where Windows' UI language is Japanese, the words being
// those of the other front ends (src/messages, po/ja.po).
TEST(WindowsViewer, TellsABombsProblemInTheUsersLanguageAndStillAnswers) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X server: make test-windows runs this under Xvfb";
  const struct {
    const char* locale;
    const char* cannot_be_shown;  // the title's words
    const char* over_the_limit;   // the message's
    const char* page_count;       // the status bar's
  } cases[] = {
      {"C.UTF-8", "BOMB.KRU — cannot be shown", "over the limit of", "Page 1 of 2"},
      {kJapaneseLocale, "BOMB.KRU — 表示できません", "上限の", "2 ページ中 1 ページ目"},
  };
  for (const auto& language : cases) {
    SCOPED_TRACE(language.locale);
    TempDir directory;
    write_file(directory.file("BOMB.KRU"), bomb_header());
    write_file(directory.file("BARS4.KRU"), read_file(kSamples + "/BARS4.KRU"));
    Viewer viewer(directory, {"BOMB.KRU", "BARS4.KRU"}, language.locale);
    const auto window = window_titled(language.cannot_be_shown, kFirstWindowSeconds);
    ASSERT_TRUE(window);
    const std::string texts =
        window_texts_holding(directory, language.over_the_limit, kAnswerSeconds);
    EXPECT_NE(texts.find(language.over_the_limit), std::string::npos) << texts;
    press(window->first, "Tab");
    EXPECT_TRUE(window_titled("BARS4.KRU", kAnswerSeconds));
    const std::string after = window_texts_holding(directory, language.page_count, kAnswerSeconds);
    EXPECT_NE(after.find(language.page_count), std::string::npos) << after;
  }
}

// The GTK viewer's command line cases, as far as they apply: the same
// words and exit statuses, before any window.
TEST(WindowsViewerCommandLine, GivesTheGtkViewersWordsAndStatuses) {
  TempDir directory;
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* words;
  } cases[] = {
      {{"--help"}, 0, "torvane-view [OPTION…] FILE…"},
      {{"-h"}, 0, "--zoom=Z"},
      {{"--version"}, 0, "torvane-view 1."},
      {{"--zoom", "9", "A.KRU"}, 2, "torvane-view: --zoom takes fit or 1 to 8, not '9'"},
      {{"--page=0", "A.KRU"}, 2, "torvane-view: --page takes a page number from 1, not '0'"},
      {{"--bogus"}, 2, "torvane-view: Unknown option --bogus"},
      {{"--zoom"}, 2, "torvane-view: Missing argument for --zoom"},
  };
  for (const auto& line : cases) {
    SCOPED_TRACE(line.arguments.front());
    const BinaryRun run =
        run_under_wine(TORVANE_WINDOWS_VIEWER, directory, line.arguments, "C.UTF-8");
    EXPECT_EQ(run.status, line.status);
    EXPECT_NE((run.output + run.errors).find(line.words), std::string::npos)
        << run.output << run.errors;
  }
}

}  // namespace torvane
