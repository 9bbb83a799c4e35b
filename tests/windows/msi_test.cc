// The MSI under wine, in a prefix of its own: msiexec /i /qn puts the
// files in Program Files\torvane and writes .kru's file type, the
// thumbnail handler, torvane-view.exe as the opener of .kru and in "Open
// with" for .dat, PATH and the Susie plug-ins; the handler it registers
// draws; PATH and the plug-ins are features that can be left out;
// msiexec /x takes every file and key away.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/temp_dir.h"
#include "wine.h"

namespace torvane {

namespace {

const std::string kPrefix = TORVANE_MSI_WINE_PREFIX;
const std::string kInstalled = kPrefix + "/drive_c/Program Files/torvane";
constexpr char kClassKey[] = "HKCR\\CLSID\\{F7C14B58-FA70-4851-B6EB-5E82FE551FBA}";
constexpr char kEnvironmentKey[] =
    "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment";

// wine in the MSI's own prefix, from `directory`.
BinaryRun in_prefix(const std::vector<std::string>& words, const std::string& directory = "/") {
  std::vector<std::string> command = {"WINEPREFIX=" + kPrefix, TORVANE_WINE};
  command.insert(command.end(), words.begin(), words.end());
  BinaryOptions options;
  options.binary = "/usr/bin/env";
  options.capture_errors = true;
  return run_binary(directory, command, options);
}

std::string msi_in_wine() { return std::string("Z:") + TORVANE_WINDOWS_MSI; }

bool key_exists(const std::string& key) { return in_prefix({"reg", "query", key}).status == 0; }

// The system's PATH as the registry holds it. Wine's removal leaves the
// separator that came before the part it took away, which is no entry.
std::string system_path() {
  std::string value = in_prefix({"reg", "query", kEnvironmentKey, "/v", "PATH"}).output;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' ||
                            value.back() == ';'))
    value.pop_back();
  return value;
}

bool exists(const std::string& path) {
  struct stat about;
  return stat(path.c_str(), &about) == 0;
}

const std::vector<std::string> kFiles = {"torvane.exe", "torvane-png.exe", "torvane-view.exe",
                                         "torvane-thumbnails.dll", "torvane.ico", "README.txt",
                                         "LICENSE.txt"};
const std::vector<std::string> kSusiePlugins = {"susie/ifkoru.spi", "susie/axkoru.spi",
                                                "susie/ifkoru.sph", "susie/axkoru.sph"};

}  // namespace

TEST(Msi, InstallsEveryPartAndUninstallsToNothing) {
  // The prefix is made by the first run of wine in it.
  ASSERT_EQ(in_prefix({"cmd", "/c", "exit"}).status, 0);
  const std::string path_before = system_path();
  ASSERT_FALSE(exists(kInstalled));

  ASSERT_EQ(in_prefix({"msiexec", "/i", msi_in_wine(), "/qn"}).status, 0);
  for (const std::string& file : kFiles) EXPECT_TRUE(exists(kInstalled + "/" + file)) << file;
  for (const std::string& file : kSusiePlugins)
    EXPECT_TRUE(exists(kInstalled + "/" + file)) << file;
  const BinaryRun type = in_prefix({"reg", "query", "HKCR\\.kru", "/ve"});
  EXPECT_NE(type.output.find("torvane.KoruPicture"), std::string::npos) << type.output;
  const BinaryRun name = in_prefix({"reg", "query", "HKCR\\torvane.KoruPicture", "/ve"});
  EXPECT_NE(name.output.find("KORU picture"), std::string::npos) << name.output;
  const BinaryRun icon = in_prefix({"reg", "query", "HKCR\\torvane.KoruPicture\\DefaultIcon", "/ve"});
  EXPECT_NE(icon.output.find("C:\\Program Files\\torvane\\torvane.ico"), std::string::npos)
      << icon.output;
  const BinaryRun handler = in_prefix(
      {"reg", "query", "HKCR\\.kru\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}", "/ve"});
  EXPECT_NE(handler.output.find("{F7C14B58-FA70-4851-B6EB-5E82FE551FBA}"), std::string::npos)
      << handler.output;
  const BinaryRun server = in_prefix({"reg", "query", std::string(kClassKey) + "\\InprocServer32"});
  EXPECT_NE(server.output.find("C:\\Program Files\\torvane\\torvane-thumbnails.dll"),
            std::string::npos)
      << server.output;
  EXPECT_NE(server.output.find("Apartment"), std::string::npos) << server.output;
  EXPECT_NE(system_path().find("C:\\Program Files\\torvane"), std::string::npos) << system_path();
  const BinaryRun open =
      in_prefix({"reg", "query", "HKCR\\torvane.KoruPicture\\shell\\open\\command", "/ve"});
  EXPECT_NE(open.output.find("\"C:\\Program Files\\torvane\\torvane-view.exe\" \"%1\""),
            std::string::npos)
      << open.output;
  const BinaryRun open_with = in_prefix({"reg", "query", "HKCR\\.dat\\OpenWithProgids"});
  EXPECT_NE(open_with.output.find("torvane.KoruPicture"), std::string::npos) << open_with.output;
  const BinaryRun application = in_prefix(
      {"reg", "query", "HKCR\\Applications\\torvane-view.exe\\shell\\open\\command", "/ve"});
  EXPECT_NE(application.output.find("\"C:\\Program Files\\torvane\\torvane-view.exe\" \"%1\""),
            std::string::npos)
      << application.output;
  const BinaryRun supported =
      in_prefix({"reg", "query", "HKCR\\Applications\\torvane-view.exe\\SupportedTypes"});
  EXPECT_NE(supported.output.find(".dat"), std::string::npos) << supported.output;
  // .dat is offered, not claimed.
  EXPECT_EQ(in_prefix({"reg", "query", "HKCR\\.dat", "/ve"}).output.find("torvane"),
            std::string::npos);

  // The DLL that the registry names draws a thumbnail, as Explorer would
  // have it draw one.
  {
    TempDir directory;
    const BinaryRun drawn =
        in_prefix({TORVANE_WINDOWS_THUMBNAIL_HOST, "C:\\Program Files\\torvane\\torvane-thumbnails.dll",
                   TORVANE_EXAMPLES "/BARS4.KRU", "96", "thumbnail.png"},
                  directory.path());
    EXPECT_EQ(drawn.status, 0) << drawn.output << drawn.errors;
    EXPECT_EQ(drawn.output.substr(0, 6), "96 60 ") << drawn.output;
  }

  ASSERT_EQ(in_prefix({"msiexec", "/x", msi_in_wine(), "/qn"}).status, 0);
  EXPECT_FALSE(exists(kInstalled));
  for (const std::string& key :
       {std::string("HKCR\\.kru"), std::string("HKCR\\torvane.KoruPicture"), std::string(kClassKey),
        std::string("HKLM\\Software\\torvane"), std::string("HKCR\\Applications\\torvane-view.exe")})
    EXPECT_FALSE(key_exists(key)) << key;
  EXPECT_NE(in_prefix({"reg", "query",
                       "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
                       "/v", "{F7C14B58-FA70-4851-B6EB-5E82FE551FBA}"})
                .status,
            0);
  EXPECT_EQ(in_prefix({"reg", "query", "HKCR\\.dat\\OpenWithProgids"}).output.find("torvane"),
            std::string::npos);
  EXPECT_EQ(system_path(), path_before);
}

TEST(Msi, LeavesPathAndTheSusiePlugInsOutWithoutTheirFeatures) {
  ASSERT_EQ(in_prefix({"cmd", "/c", "exit"}).status, 0);
  const std::string path_before = system_path();
  ASSERT_EQ(in_prefix({"msiexec", "/i", msi_in_wine(), "/qn", "ADDLOCAL=Main"}).status, 0);
  EXPECT_TRUE(exists(kInstalled + "/torvane.exe"));
  EXPECT_TRUE(exists(kInstalled + "/torvane-view.exe"));
  EXPECT_EQ(system_path(), path_before);
  EXPECT_FALSE(exists(kInstalled + "/susie"));
  ASSERT_EQ(in_prefix({"msiexec", "/x", msi_in_wine(), "/qn"}).status, 0);
  EXPECT_FALSE(exists(kInstalled));
}

// The products installed whose name is torvane, by the versions that
// Windows' list of programs shows.
std::vector<std::string> installed_versions() {
  const std::string listed = in_prefix({"reg", "query",
                                        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                        "/s", "/v", "DisplayVersion"})
                                 .output;
  std::vector<std::string> versions;
  const std::string name = "DisplayVersion    REG_SZ    ";
  for (size_t at = listed.find(name); at != std::string::npos; at = listed.find(name, at + 1)) {
    const size_t start = at + name.size();
    versions.push_back(listed.substr(start, listed.find_first_of("\r\n", start) - start));
  }
  return versions;
}

TEST(Msi, ANewerOneReplacesTheOlderInPlace) {
  ASSERT_EQ(in_prefix({"cmd", "/c", "exit"}).status, 0);
  const std::vector<std::string> before = installed_versions();
  ASSERT_EQ(in_prefix({"msiexec", "/i", msi_in_wine(), "/qn"}).status, 0);
  std::string next = std::string("Z:") + TORVANE_WINDOWS_NEXT_MSI;
  ASSERT_EQ(in_prefix({"msiexec", "/i", next, "/qn"}).status, 0);
  std::vector<std::string> after = installed_versions();
  // One torvane, the newer, where there were two MSIs.
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_NE(std::find(after.begin(), after.end(), TORVANE_MSI_NEXT_VERSION), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), TORVANE_MSI_VERSION), after.end());
  EXPECT_TRUE(exists(kInstalled + "/torvane-thumbnails.dll"));
  ASSERT_EQ(in_prefix({"msiexec", "/x", next, "/qn"}).status, 0);
  EXPECT_FALSE(exists(kInstalled));
  EXPECT_FALSE(key_exists(kClassKey));
  EXPECT_EQ(installed_versions(), before);
}

}  // namespace torvane
