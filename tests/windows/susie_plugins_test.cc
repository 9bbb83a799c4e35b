// The Susie plug-ins under wine, called by susie_host as a viewer calls
// them (tests/windows/programs): the pages that the import filter and the
// archive extractor give, pixel for pixel those of this build's Linux
// torvane-png; what IsSupported takes; the error codes of bombs, cut files
// and junk, within a second; the cancel path; the exports' plain names.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "png_test_support.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "torvane_exe.h"
#include "wine.h"

namespace torvane {

namespace {

// The plug-ins of one width, and how their host is run: the 64-bit ones
// under wine, the 32-bit ones under wine32's loader in a 32-bit prefix.
struct PluginBuild {
  const char* width;
  std::string programs;  // the folder of the plug-ins and susie_host.exe
  std::string suffix;
  bool wine32;
  std::string import_filter() const { return programs + "/ifkoru" + suffix; }
  std::string archive_extractor() const { return programs + "/axkoru" + suffix; }
};

std::vector<PluginBuild> builds() {
  std::vector<PluginBuild> all = {{"64-bit", TORVANE_SUSIE_PROGRAMS, ".sph", false}};
#ifdef TORVANE_SUSIE_32_PROGRAMS
  all.push_back({"32-bit", TORVANE_SUSIE_32_PROGRAMS, ".spi", true});
#endif
  return all;
}

// susie_host's output, a line for each call, its words.
std::vector<std::vector<std::string>> run_host(const PluginBuild& build, const std::string& plugin,
                                               const TempDir& directory,
                                               const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {build.programs + "/susie_host.exe", plugin};
  words.insert(words.end(), arguments.begin(), arguments.end());
  BinaryRun run;
  if (build.wine32) {
    words.insert(words.begin(),
                 {"WINEPREFIX=" TORVANE_WINE32_PREFIX, "WINEARCH=win32", TORVANE_WINE32});
    BinaryOptions options;
    options.binary = "/usr/bin/env";
    options.locale = kJapaneseLocale;
    options.capture_errors = true;
    run = run_binary(directory.path(), words, options);
  } else {
    const std::string exe = words[0];
    words.erase(words.begin());
    run = run_under_wine(exe, directory, words);
  }
  EXPECT_EQ(run.status, 0) << run.errors;
  std::vector<std::vector<std::string>> lines;
  std::istringstream output(run.output);
  for (std::string line; std::getline(output, line);) {
    std::istringstream in(line);
    std::vector<std::string> line_words;
    for (std::string word; in >> word;) line_words.push_back(word);
    lines.push_back(line_words);
  }
  return lines;
}

// The `count` words after `key` in a line.
std::vector<std::string> after(const std::vector<std::string>& line, const std::string& key,
                               size_t count = 1) {
  for (size_t i = 0; i + count < line.size(); ++i)
    if (line[i] == key) return {line.begin() + i + 1, line.begin() + i + 1 + count};
  ADD_FAILURE() << "no " << key;
  return std::vector<std::string>(count);
}

std::string in_wine(const std::string& path) { return "Z:" + path; }

// A netpbm file (P4, P5 or P6) as RGB pixels.
DecodedPng decode_pnm(const Bytes& file) {
  DecodedPng decoded;
  std::string text(file.begin(), file.end());
  std::istringstream in(text);
  std::string magic;
  int maximum = 1;
  in >> magic >> decoded.width >> decoded.height;
  if (magic != "P4") in >> maximum;
  in.get();
  size_t at = static_cast<size_t>(in.tellg());
  const uint32_t width = decoded.width;
  for (uint32_t y = 0; y < decoded.height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      if (magic == "P4") {
        const bool ink = (file.at(at + (width + 7) / 8 * y + x / 8) >> (7 - x % 8)) & 1;
        const uint8_t level = ink ? 0 : 255;
        decoded.pixels.push_back({level, level, level});
      } else if (magic == "P5") {
        const uint8_t level = file.at(at++);
        decoded.pixels.push_back({level, level, level});
      } else {
        decoded.pixels.push_back({file.at(at), file.at(at + 1), file.at(at + 2)});
        at += 3;
      }
    }
  }
  EXPECT_GT(maximum, 0);
  return decoded;
}

// The pages that Linux torvane-png draws of `name` in `directory` with
// `options`, by page number from 1.
std::vector<DecodedPng> linux_pages(const TempDir& directory, const std::string& name,
                                    const std::vector<std::string>& options = {}) {
  TempDir out;
  std::vector<std::string> arguments = {"-f", "pnm", "-d", out.path()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(directory.file(name));
  const BinaryRun run = run_png(directory.path(), arguments);
  EXPECT_EQ(run.status, 0) << run.errors;
  std::vector<DecodedPng> pages;
  for (int page = 1;; ++page) {
    const std::string prefix = name + "-" + std::to_string(page) + ".p";
    std::string found;
    for (const std::string& entry : out.entries())
      if (entry.starts_with(prefix)) found = entry;
    if (found.empty()) break;
    pages.push_back(decode_pnm(read_file(out.file(found))));
  }
  return pages;
}

struct PictureCase {
  std::string name;
  Bytes picture;
  int depth;  // what GetPictureInfo says: 4 for KORU, 1 for a .DAT
};

std::vector<PictureCase> pictures() {
  const Bytes bars3 = read_file(kSamples + "/BARS3.KRU");
  const Bytes bars4 = read_file(kSamples + "/BARS4.KRU");
  std::vector<PictureCase> cases = {
      {"BARS3.KRU", bars3, 4},
      {"BARS4.KRU", bars4, 4},
      {"BARS3.DAT", linux_dat(bars3), 1},
      {"BARS4.DAT", linux_dat(bars4), 1},
      // Widths that end inside a byte and inside a DIB's 4-byte row, a
      // tall page, and a name in the ANSI code page's Japanese.
      {"SMALL.KRU", sample_picture(false), 4},
      {"ODD.KRU", sample_picture(true, 17, 13, 3), 4},
      {"WIDE.KRU", sample_picture(false, 33, 5, 2), 4},
      {"TALL.KRU", sample_picture(true, 80, 400, 1), 4},
      {"ODD.DAT", linux_dat(sample_picture(true, 17, 13, 3)), 1},
      {"絵.KRU", sample_picture(true, 4, 6, 2), 4},
  };
  // Cut short inside its last page: the rows past the end are black.
  Bytes cut = sample_picture(true, 9, 11, 3);
  cut.resize(cut.size() - 100);
  cases.push_back({"CUT.KRU", cut, 4});
  return cases;
}

void expect_same_pixels(const DecodedPng& drawn, const DecodedPng& expected) {
  EXPECT_EQ(drawn.width, expected.width);
  EXPECT_EQ(drawn.height, expected.height);
  EXPECT_TRUE(drawn.pixels == expected.pixels);
}

// susie_host's `command` on every picture of `cases`, written into
// `directory`, its pages drawn into `drawn`.
std::vector<std::string> host_arguments(const char* command, const TempDir& directory,
                                        const TempDir& drawn,
                                        const std::vector<PictureCase>& cases) {
  std::vector<std::string> arguments = {command, in_wine(drawn.path())};
  for (const PictureCase& picture : cases) {
    write_file(directory.file(picture.name), picture.picture);
    arguments.push_back(in_wine(directory.file(picture.name)));
  }
  return arguments;
}

TEST(SusieImportFilter, GivesPageOneWithThePixelsOfLinuxTorvanePng) {
  for (const PluginBuild& build : builds()) {
    SCOPED_TRACE(build.width);
    TempDir directory, drawn;
    const std::vector<PictureCase> cases = pictures();
    const std::vector<std::string> arguments = host_arguments("picture", directory, drawn, cases);
    const auto lines = run_host(build, build.import_filter(), directory, arguments);
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const PictureCase& picture = cases[i];
      SCOPED_TRACE(picture.name);
      const auto& line = lines[i];
      EXPECT_EQ(line[0], picture.name);
      EXPECT_EQ(after(line, "supported")[0], "1");
      const std::vector<DecodedPng> pages = linux_pages(directory, picture.name);
      ASSERT_FALSE(pages.empty());
      // The size and depth of page 1; by name, by its UTF-16 name, from
      // memory and 37 bytes into a file, the same DIB every way.
      EXPECT_EQ(after(line, "info", 2),
                (std::vector<std::string>{
                    "0", std::to_string(pages[0].width) + "x" + std::to_string(pages[0].height)}));
      EXPECT_EQ(after(line, "depth")[0], std::to_string(picture.depth));
      EXPECT_EQ(after(line, "picture", 4), (std::vector<std::string>{"0", "0", "0", "0"}));
      EXPECT_EQ(after(line, "same", 3), (std::vector<std::string>{"1", "1", "1"}));
      EXPECT_NE(after(line, "progress")[0], "0");
      expect_same_pixels(decode_pnm(read_file(drawn.file(picture.name + "-1.ppm"))), pages[0]);
      // The preview: scaled down to 256 where the page is larger, by the
      // library's area averaging, as torvane-png --size draws it.
      EXPECT_EQ(after(line, "preview")[0], "0");
      const bool larger = pages[0].width > 256 || pages[0].height > 256;
      const std::vector<DecodedPng> previews =
          larger ? linux_pages(directory, picture.name, {"--size", "256"}) : pages;
      expect_same_pixels(decode_pnm(read_file(drawn.file(picture.name + "-preview.ppm"))),
                         previews[0]);
    }
  }
}

TEST(SusieArchiveExtractor, GivesEveryPageAsABmpWithThePixelsOfLinuxTorvanePng) {
  for (const PluginBuild& build : builds()) {
    SCOPED_TRACE(build.width);
    TempDir directory, drawn;
    const std::vector<PictureCase> cases = pictures();
    const std::vector<std::string> arguments = host_arguments("archive", directory, drawn, cases);
    const auto lines = run_host(build, build.archive_extractor(), directory, arguments);
    size_t at = 0;
    for (const PictureCase& picture : cases) {
      SCOPED_TRACE(picture.name);
      ASSERT_LT(at, lines.size());
      const auto& line = lines[at++];
      const std::vector<DecodedPng> pages = linux_pages(directory, picture.name);
      EXPECT_EQ(line[0], picture.name);
      EXPECT_EQ(after(line, "list", 3), (std::vector<std::string>{"0", "0", "0"}));
      // The same list from the file and from memory.
      EXPECT_EQ(
          after(line, "entries", 2),
          (std::vector<std::string>{std::to_string(pages.size()), std::to_string(pages.size())}));
      struct stat status {};
      ASSERT_EQ(stat(directory.file(picture.name).c_str(), &status), 0);
      for (size_t page = 1; page <= pages.size(); ++page) {
        SCOPED_TRACE(page);
        ASSERT_LT(at, lines.size());
        const auto& entry = lines[at++];
        const std::string name = picture.name + "-" + std::to_string(page) + ".bmp";
        EXPECT_EQ(entry[1], name + "|" + name);
        EXPECT_EQ(after(entry, "method")[0], "page");
        EXPECT_EQ(after(entry, "position")[0], std::to_string(page - 1));
        EXPECT_EQ(after(entry, "time")[0], std::to_string(status.st_mtime));
        // Found again by its name in capitals where any case is asked for,
        // and by its UTF-16 name; in capitals, not where the case counts.
        EXPECT_EQ(after(entry, "info", 3), (std::vector<std::string>{"0", "0", "8"}));
        EXPECT_EQ(after(entry, "found")[0], name);
        // Extracted to memory and into a folder, the same bytes, of the
        // size listed.
        const auto sizes = after(entry, "size", 2);
        EXPECT_EQ(sizes[0], sizes[1]);
        EXPECT_EQ(after(entry, "memory", 2), (std::vector<std::string>{"0", sizes[0]}));
        EXPECT_EQ(after(entry, "file")[0], "0");
        EXPECT_EQ(after(entry, "same")[0], "1");
        EXPECT_EQ(after(entry, "memory-list")[0], "1");
        EXPECT_NE(after(entry, "progress")[0], "0");
        expect_same_pixels(decode_pnm(read_file(drawn.file(name + ".ppm"))), pages[page - 1]);
      }
    }
    EXPECT_EQ(at, lines.size());
  }
}

// What IsSupported takes: a picture by its content, whatever its name; a
// .DAT by its name as well; nothing else, a PNG named .KRU included.
TEST(SusiePlugins, IsSupportedTakesPicturesByContent) {
  TempDir directory;
  const Bytes koru = sample_picture(true, 6, 5, 2);
  write_file(directory.file("PIC.KRU"), koru);
  run_png(directory.path(), {directory.file("PIC.KRU")});
  Bytes longer_dat = linux_dat(koru);
  longer_dat.push_back(0);
  struct SupportCase {
    std::string name;
    Bytes bytes;
    const char* supported;
  };
  const std::vector<SupportCase> cases = {
      {"PIC.KRU", koru, "1"},
      {"KORU.TXT", koru, "1"},  // the content decides, not the name
      {"PIC.DAT", linux_dat(koru), "1"},
      {"lower.dat", linux_dat(koru), "1"},
      {"PNG.KRU", read_file(directory.file("PIC.KRU-1.png")), "0"},
      {"PNG.DAT", read_file(directory.file("PIC.KRU-1.png")), "0"},
      {"JUNK.KRU", bytes_of("just some words, not a picture at all\n"), "0"},
      {"TEXT.DAT", bytes_of("words in a file named .DAT, not a picture\n"), "0"},
      {"EMPTY.KRU", {}, "0"},
      {"DAT.TXT", linux_dat(koru), "0"},  // a .DAT's marks are too weak alone
      {"LONGER.DAT", longer_dat, "0"},    // a size that fits no shape: no .DAT of ours
  };
  std::vector<std::string> arguments = {"statuses"};
  for (const SupportCase& file : cases) {
    write_file(directory.file(file.name), file.bytes);
    arguments.push_back(in_wine(directory.file(file.name)));
  }
  for (const PluginBuild& build : builds())
    for (const std::string& plugin : {build.import_filter(), build.archive_extractor()}) {
      SCOPED_TRACE(plugin);
      const auto lines = run_host(build, plugin, directory, arguments);
      ASSERT_EQ(lines.size(), cases.size());
      for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(after(lines[i], "supported")[0], cases[i].supported) << cases[i].name;
    }
}

// Bombs, cut files and junk: the documented error codes, within a second,
// and no handle handed over by a call that failed.
TEST(SusiePlugins, RefuseBombsCutFilesAndJunkWithTheirCodesWithinASecond) {
  Bytes header_cut = sample_picture(true);
  header_cut.resize(30);
  Bytes dat_cut = linux_dat(sample_picture(true, 6, 5, 2));
  dat_cut.resize(9);
  struct StatusCase {
    std::string name;
    Bytes bytes;
    // GetPictureInfo and GetPicture; GetArchiveInfo and GetFile.
    std::vector<std::string> import_results, archive_results;
  };
  const std::vector<StatusCase> cases = {
      // The page is declared far over the pixel limit: no memory for it.
      {"BOMB.KRU", bomb_header(), {"0", "4"}, {"0", "4"}},
      {"HEAD.KRU", header_cut, {"3", "3"}, {"3", "3"}},
      {"TABLE.DAT", dat_cut, {"3", "3"}, {"3", "3"}},
      {"JUNK.KRU", bytes_of("just some words, not a picture at all\n"), {"2", "2"}, {"2", "2"}},
      {"EMPTY.KRU", {}, {"2", "2"}, {"2", "2"}},
      {"MISSING.KRU", {}, {"6", "6"}, {"6", "6"}},
  };
  TempDir directory;
  std::vector<std::string> arguments = {"statuses"};
  for (const StatusCase& file : cases) {
    if (file.name != "MISSING.KRU") write_file(directory.file(file.name), file.bytes);
    arguments.push_back(in_wine(directory.file(file.name)));
  }
  for (const PluginBuild& build : builds())
    for (const std::string& plugin : {build.import_filter(), build.archive_extractor()}) {
      SCOPED_TRACE(plugin);
      const auto lines = run_host(build, plugin, directory, arguments);
      ASSERT_EQ(lines.size(), cases.size());
      for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(after(lines[i], "results", 2), plugin == build.import_filter()
                                                     ? cases[i].import_results
                                                     : cases[i].archive_results);
        EXPECT_LT(std::stod(after(lines[i], "ms")[0]), 1000.0);
      }
    }
}

// A page that cannot be written into its folder gives 9 and leaves
// nothing there, no temporary file either; an old page is replaced whole.
TEST(SusieArchiveExtractor, WritesAPageWholeOrNotAtAll) {
  TempDir directory;
  const Bytes picture = sample_picture(true, 5, 6, 2);
  write_file(directory.file("PIC.KRU"), picture);
  struct FolderCase {
    const char* what;
    std::string folder;
    const char* results;
    std::vector<std::string> left;  // what the folder holds after
  };
  const std::vector<FolderCase> cases = {
      {"a missing folder", "MISSING", "9 9", {}},
      // A folder where the page's file should go: the rename fails.
      {"a folder in the page's way", "BLOCKED", "9 9", {"PIC.KRU-1.bmp"}},
      {"an old page", "OLD", "0 0", {"PIC.KRU-1.bmp"}},
  };
  ASSERT_EQ(mkdir(directory.file("BLOCKED").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(directory.file("BLOCKED/PIC.KRU-1.bmp").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(directory.file("OLD").c_str(), 0755), 0);
  write_file(directory.file("OLD/PIC.KRU-1.bmp"), bytes_of("an old page, longer than none"));
  std::vector<std::string> arguments = {"extract", in_wine(directory.file("PIC.KRU"))};
  for (const FolderCase& folder : cases)
    arguments.push_back(in_wine(directory.file(folder.folder)));
  for (const PluginBuild& build : builds()) {
    SCOPED_TRACE(build.width);
    const auto lines = run_host(build, build.archive_extractor(), directory, arguments);
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      const FolderCase& folder = cases[i];
      SCOPED_TRACE(folder.what);
      EXPECT_EQ(lines[i][1] + " " + lines[i][2], folder.results);
      if (folder.folder != "MISSING") {
        EXPECT_EQ(TempDir::entries_of(directory.file(folder.folder)), folder.left);
      }
    }
    const Bytes page = read_file(directory.file("OLD/PIC.KRU-1.bmp"));
    ASSERT_GT(page.size(), 2u);
    EXPECT_EQ(page[0], 'B');
    EXPECT_EQ(page[1], 'M');
  }
  EXPECT_EQ(directory.entries(), (std::vector<std::string>{"BLOCKED", "OLD", "PIC.KRU"}));
}

// A progress callback that asks to stop ends the call with 1 and no
// handle; one that lets it go is called more than once.
TEST(SusiePlugins, StopWhenTheProgressCallbackAsks) {
  TempDir directory;
  write_file(directory.file("TALL.KRU"), sample_picture(true, 80, 400, 2));
  for (const PluginBuild& build : builds())
    for (const std::string& plugin : {build.import_filter(), build.archive_extractor()}) {
      SCOPED_TRACE(plugin);
      const auto lines =
          run_host(build, plugin, directory, {"cancel", in_wine(directory.file("TALL.KRU"))});
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], (std::vector<std::string>{"handle", "0"}));
      EXPECT_EQ(after(lines[1], "stopped", 3), (std::vector<std::string>{"1", "calls", "1"}));
      EXPECT_EQ(after(lines[1], "finished")[0], "0");
      EXPECT_GT(std::stoi(lines[1].back()), 1);
    }
}

// Each plug-in's entry points are found by their plain names, as viewers
// look them up, and GetPluginInfo's texts cut to the buffer.
TEST(SusiePlugins, ExportTheirEntryPointsByPlainNames) {
  struct ExportCase {
    std::string plugin;
    std::vector<std::string> entry_points;
    std::string api;
  };
  const std::vector<std::string> common = {"GetPluginInfo", "GetPluginInfoW", "IsSupported",
                                           "IsSupportedW"};
  std::vector<std::string> import_entries = common, archive_entries = common;
  for (const char* name : {"GetPictureInfo", "GetPictureInfoW", "GetPicture", "GetPictureW",
                           "GetPreview", "GetPreviewW"})
    import_entries.push_back(name);
  for (const char* name :
       {"GetArchiveInfo", "GetArchiveInfoW", "GetFileInfo", "GetFileInfoW", "GetFile", "GetFileW"})
    archive_entries.push_back(name);
  TempDir directory;
  for (const PluginBuild& build : builds()) {
    const std::vector<ExportCase> cases = {
        {build.import_filter(), import_entries, "00IN"},
        {build.archive_extractor(), archive_entries, "00AM"},
    };
    for (const ExportCase& plugin : cases) {
      SCOPED_TRACE(plugin.plugin);
      const auto lines = run_host(build, plugin.plugin, directory, {"exports"});
      std::map<std::string, std::string> found;
      std::map<std::string, std::string> info;
      std::string cut;
      for (const auto& line : lines) {
        if (line.size() == 2) found[line[0]] = line[1];
        if (line[0] == "info") info[line[1]] = line.size() > 4 ? line[4] : "";
        if (line[0] == "cut") cut = line[1] + " " + line[2];
      }
      for (const std::string& name : plugin.entry_points) EXPECT_EQ(found[name], "found") << name;
      EXPECT_EQ(info["0"], plugin.api + "|" + plugin.api);
      EXPECT_EQ(info["2"], "*.KRU;*.DAT|*.KRU;*.DAT");
      EXPECT_EQ(info["4"], "|");
      EXPECT_EQ(cut, plugin.api == "00IN" ? "4 ifko" : "4 axko");
    }
  }
}

}  // namespace

}  // namespace torvane
