// End to end: the built binary on real files in a temporary directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "support/console_texts.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/reference_converter.h"
#include "support/temp_dir.h"
#include "torvane/console.h"

namespace torvane {

namespace {

// clang-format off
// Three planes, two bytes a plane, three rows, two pages, two records.
const Bytes kThreePlanePicture = [] {
  Bytes file = koru_header({.kind = 0x00, .row_bytes = 2, .rows = 3, .pages = 2,
                            .page_stride = 22, .table_start = 48, .table_end = 56});
  const Bytes rest = {
      0x0A, 0x00, 0x07, 0x00,              // 48 record: key 10, value 7
      0xFF, 0xFF, 0x00, 0x00,              // 52 record: key -1, the terminator
      0x00, 0x00, 0x00, 0x00,              // 56 the four bytes before page 1
      0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,  // 60 row 1: planes 0, 1, 2
      0x0F, 0xF0, 0x01, 0x80, 0xFF, 0xFF,  //    row 2
      0x00, 0x00, 0x3C, 0x00, 0x00, 0x00,  //    row 3
      0x11, 0x22, 0x33, 0x44,              // 78 the four bytes before page 2
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 82 row 1
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //    row 2
      0xAA, 0x55, 0x00, 0x00, 0xFF, 0x00,  //    row 3
  };
  file.insert(file.end(), rest.begin(), rest.end());
  return file;
}();

const Bytes kThreePlaneDat = {
    0x02, 0x03, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00,  // header: n = (56 - 48) / 2
    0x0A, 0x04, 0xFF, 0xFF,                          // table: 7 halves to 4
    0x55, 0x24,  // page 1 row 1: 0xFF & 0x55, 0xFF & 0x24
    0x9B, 0xB2,  //        row 2: 0x0F & 0xAA | 0x01 | 0x92, 0xF0 & 0xAA | 0x80 | 0x92
    0x3C, 0x00,  //        row 3: plane 1 whole
    0x00, 0x00,  // page 2 row 1: the row count restarts
    0xFF, 0xFF,  //        row 2
    0x49, 0x55,  //        row 3: 0xAA & 0x55 | 0xFF & 0x49, 0x55 & 0x55
};

// Four planes, one byte a plane, six rows, one page; the table is just its
// terminator.
const Bytes kFourPlanePicture = [] {
  Bytes file = koru_header({.kind = 0x25, .row_bytes = 1, .rows = 6, .pages = 1,
                            .page_stride = 0, .table_start = 48, .table_end = 52});
  const Bytes rest = {
      0x00, 0x80, 0x00, 0x00,  // 48 record: key -32768, the terminator
      0x00, 0x00, 0x00, 0x00,  // 52 the four bytes before page 1
      0xFF, 0xFF, 0xFF, 0xFF,  // 56 row 1: planes 0 to 3
      0x00, 0x00, 0x00, 0xFF,  //    row 2
      0xFF, 0x00, 0x00, 0x00,  //    row 3
      0x00, 0xFF, 0x00, 0x00,  //    row 4
      0xFF, 0xFF, 0x00, 0x00,  //    row 5
      0x00, 0x00, 0xFF, 0x00,  //    row 6
  };
  file.insert(file.end(), rest.begin(), rest.end());
  return file;
}();

const Bytes kFourPlaneDat = {
    0x01, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00,  // header: n = (52 - 48) / 2
    0xFF, 0xFF,                                      // table: the terminator only
    0xFF,  // row 1: all planes
    0x55,  // row 2: plane 3, checker B
    0x49,  // row 3: plane 0, diagonal A
    0x92,  // row 4: plane 1, diagonal B
    0xDB,  // row 5: planes 0 and 1, 0x92 | 0x49
    0xAA,  // row 6: plane 2, checker A
};
// clang-format on

mode_t mode_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

std::vector<std::pair<std::string, mode_t>> entries_with_modes(const TempDir& dir) {
  std::vector<std::pair<std::string, mode_t>> listing;
  for (const std::string& name : dir.entries()) listing.emplace_back(name, mode_of(dir.file(name)));
  return listing;
}

TEST(Cli, ConvertsByteForByte) {
  struct Case {
    const char* what;
    const Bytes& picture;
    const Bytes& dat;
    int pages;
  };
  const Case cases[] = {{"three planes", kThreePlanePicture, kThreePlaneDat, 2},
                        {"four planes", kFourPlanePicture, kFourPlaneDat, 1}};
  for (const Case& c : cases) {
    for (const char* locale : {"C", "C.UTF-8"}) {
      TempDir dir;
      write_file(dir.file("PIC.KRU"), c.picture);
      BinaryRun run = run_binary(dir.path(), {"PIC"}, {.locale = locale});
      EXPECT_EQ(run.status, 0) << c.what;
      const bool utf8 = std::string(locale) == "C.UTF-8";
      // No line feed at the end: the console stays on the last progress line.
      EXPECT_EQ(run.output, utf8 ? progress_text(c.pages) : to_shift_jis(progress_text(c.pages)))
          << c.what;
      EXPECT_EQ(read_file(dir.file("PIC.DAT")), c.dat) << c.what;
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"})) << c.what;
    }
  }
}

TEST(Cli, SamplePicturesComeFromTheGeneratorAndConvert) {
  TempDir dir;
  ASSERT_EQ(system((std::string(TORVANE_KORUGEN) + " " + dir.path()).c_str()), 0);
  for (const char* name : {"BARS3", "BARS4"}) {
    const Bytes picture = read_file(dir.file(std::string(name) + ".KRU"));
    EXPECT_EQ(picture, read_file(std::string(TORVANE_EXAMPLES) + "/" + name + ".KRU")) << name;
    BinaryRun run = run_binary(dir.path(), {name});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.file(std::string(name) + ".DAT")), *reference_dat(picture)) << name;
  }
}

// As mkdir -p: a directory that is missing is made, with its parents.
TEST(Cli, TheGeneratorMakesTheDirectoryItIsGiven) {
  TempDir dir;
  const std::string samples = dir.file("new/samples");
  ASSERT_EQ(system((std::string(TORVANE_KORUGEN) + " " + samples).c_str()), 0);
  for (const char* name : {"BARS3", "BARS4"}) {
    EXPECT_EQ(read_file(samples + "/" + name + ".KRU"),
              read_file(std::string(TORVANE_EXAMPLES) + "/" + name + ".KRU"))
        << name;
  }
}

TEST(Cli, WrongArgumentCountPrintsBannerAndUsageAndTouchesNoFile) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"PIC", "PIC"}}) {
    for (const char* locale : {"C", "C.UTF-8"}) {
      TempDir dir;
      write_file(dir.file("PIC.KRU"), kThreePlanePicture);
      BinaryRun run = run_binary(dir.path(), arguments, {.locale = locale});
      const std::string usage = expected_message(Message::kUsage);
      const std::string banner = MessageTexts::for_codeset("C").banner();
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output, banner + (std::string(locale) == "C" ? to_shift_jis(usage) : usage));
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.KRU"}));
    }
  }
}

// Every failure: its message in both encodings, status 2, and the directory
// as it was before the run.
TEST(Cli, FailuresReportAndLeaveEveryFileAsItWas) {
  Bytes bad_magic = kThreePlanePicture;
  bad_magic[2] = 'k';
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    std::string message;  // UTF-8
  };
  const Case cases[] = {
      {"no source", [](const TempDir&) {}, expected_message(Message::kSourceMissing, {"PIC.KRU"})},
      {"source is a directory", [](const TempDir& d) { mkdir(d.file("PIC.KRU").c_str(), 0755); },
       expected_message(Message::kSourceMissing, {"PIC.KRU"})},
      {"wrong magic, no old target",
       [&](const TempDir& d) { write_file(d.file("PIC.KRU"), bad_magic); },
       expected_message(Message::kWrongFormat, {"PIC.KRU"})},
      {"wrong magic, old target kept",
       [&](const TempDir& d) {
         write_file(d.file("PIC.KRU"), bad_magic);
         write_file(d.file("PIC.DAT"), bytes_of("precious"));
       },
       expected_message(Message::kWrongFormat, {"PIC.KRU"})},
      {"short header",
       [](const TempDir& d) {
         write_file(d.file("PIC.KRU"),
                    Bytes(kThreePlanePicture.begin(), kThreePlanePicture.begin() + 40));
       },
       expected_message(Message::kWrongFormat, {"PIC.KRU"})},
      {"read-only target",
       [](const TempDir& d) {
         write_file(d.file("PIC.KRU"), kThreePlanePicture);
         write_file(d.file("PIC.DAT"), bytes_of("precious"));
         chmod(d.file("PIC.DAT").c_str(), 0444);
       },
       expected_message(Message::kTargetFailed, {"PIC.DAT"})},
      {"target is a directory",
       [](const TempDir& d) {
         write_file(d.file("PIC.KRU"), kThreePlanePicture);
         mkdir(d.file("PIC.DAT").c_str(), 0755);
       },
       expected_message(Message::kTargetFailed, {"PIC.DAT"})},
      // Replacing it would leave its reader waiting for ever.
      {"target is a named pipe",
       [](const TempDir& d) {
         write_file(d.file("PIC.KRU"), kThreePlanePicture);
         mkfifo(d.file("PIC.DAT").c_str(), 0644);
       },
       expected_message(Message::kWriteFailed, {"PIC.DAT"})},
      {"target is a link to a named pipe",
       [](const TempDir& d) {
         write_file(d.file("PIC.KRU"), kThreePlanePicture);
         mkfifo(d.file("pipe").c_str(), 0644);
         symlink("pipe", d.file("PIC.DAT").c_str());
       },
       expected_message(Message::kWriteFailed, {"PIC.DAT"})},
  };
  for (const Case& c : cases) {
    for (const char* locale : {"C", "C.UTF-8"}) {
      TempDir dir;
      c.prepare(dir);
      const auto before = entries_with_modes(dir);
      const bool had_dat =
          access(dir.file("PIC.DAT").c_str(), F_OK) == 0 && S_ISREG(mode_of(dir.file("PIC.DAT")));
      const Bytes old_dat = had_dat ? read_file(dir.file("PIC.DAT")) : Bytes{};

      BinaryRun run = run_binary(dir.path(), {"PIC"}, {.locale = locale});
      EXPECT_EQ(run.status, 2) << c.what;
      EXPECT_EQ(run.output, std::string(locale) == "C" ? to_shift_jis(c.message) : c.message)
          << c.what << " in " << locale;
      EXPECT_EQ(entries_with_modes(dir), before) << c.what;
      if (had_dat) {
        EXPECT_EQ(read_file(dir.file("PIC.DAT")), old_dat) << c.what;
      }
    }
  }
}

// A named pipe as the target, with its reader waiting: the run ends at once
// with the write-failed message, and the reader finds the pipe where it was,
// with nothing in it.
TEST(Cli, ANamedPipeAsTheTargetIsLeftToItsReader) {
  TempDir dir;
  write_file(dir.file("PIC.KRU"), kThreePlanePicture);
  ASSERT_EQ(mkfifo(dir.file("PIC.DAT").c_str(), 0600), 0);
  // Opened without waiting, as a reader that stays would have it.
  const int reader = open(dir.file("PIC.DAT").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  SpawnedBinary spawned = spawn_binary(dir.path(), {"PIC"}, {.locale = "C.UTF-8"});
  std::optional<int> wait_status = ended_within(spawned.pid, 10);
  if (!wait_status) {
    kill(spawned.pid, SIGKILL);
    wait_binary(spawned.pid);
  }
  std::string output;
  char chunk[256];
  for (ssize_t got; (got = read(spawned.output_fd, chunk, sizeof chunk)) > 0;)
    output.append(chunk, got);
  close(spawned.output_fd);
  ASSERT_TRUE(wait_status) << "the run waited on the pipe";
  EXPECT_TRUE(WIFEXITED(*wait_status) && WEXITSTATUS(*wait_status) == 2) << *wait_status;
  EXPECT_EQ(output, expected_message(Message::kWriteFailed, {"PIC.DAT"}));
  EXPECT_TRUE(S_ISFIFO(mode_of(dir.file("PIC.DAT"))));
  EXPECT_EQ(read(reader, chunk, sizeof chunk), 0) << "the pipe's reader was given bytes";
  close(reader);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
}

// Whether process `pid` is writing a target in `dir`: a temporary file
// there, or an unnamed file open in it.
bool target_under_construction(pid_t pid, const TempDir& dir) {
  if (dir.entries().size() > 2) return true;
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : TempDir::entries_of(descriptors)) {
    char link[4096];
    const ssize_t length = readlink((descriptors + "/" + fd).c_str(), link, sizeof link - 1);
    if (length <= 0) continue;
    const std::string where(link, static_cast<size_t>(length));
    if (where.rfind(dir.path() + "/", 0) == 0 && where.find("(deleted)") != std::string::npos)
      return true;
  }
  return false;
}

// Whether the file system under `directory` reserves room for a file.
bool reserves_room(const std::string& directory) {
  const std::string probe = directory + "/probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT, 0600);
  const bool reserved = fd >= 0 && fallocate(fd, 0, 0, 4096) == 0;
  if (fd >= 0) close(fd);
  unlink(probe.c_str());
  return reserved;
}

// The room for the whole target is asked for before the pages, so a size
// that cannot fit fails before any page is converted.
TEST(Cli, AFullDiskKeepsTheOldTarget) {
  const Bytes picture = sample_picture(true, 40, 200, 4);
  for (const char* locale : {"C", "C.UTF-8"}) {
    TempDir dir;
    const std::string expected = (reserves_room(dir.path()) ? "" : progress_text(4)) +
                                 expected_message(Message::kWriteFailed, {"PIC.DAT"});
    write_file(dir.file("PIC.KRU"), picture);
    write_file(dir.file("PIC.DAT"), bytes_of("precious"));
    BinaryRun run = run_binary(dir.path(), {"PIC"}, {.locale = locale, .file_size_limit = 4096});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, std::string(locale) == "C" ? to_shift_jis(expected) : expected);
    EXPECT_EQ(read_file(dir.file("PIC.DAT")), bytes_of("precious"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
  }
}

TEST(Cli, ASourceCutAtEveryLengthConvertsWhatIsThere) {
  const Bytes picture = sample_picture(true, 3, 5, 2);
  TempDir dir;
  for (size_t length = 0; length <= picture.size(); ++length) {
    const Bytes cut(picture.begin(), picture.begin() + static_cast<long>(length));
    write_file(dir.file("PIC.KRU"), cut);
    unlink(dir.file("PIC.DAT").c_str());
    BinaryRun run = run_binary(dir.path(), {"PIC"});
    if (length < 48) {
      ASSERT_EQ(run.status, 2) << length;
      ASSERT_EQ(dir.entries(), (std::vector<std::string>{"PIC.KRU"})) << length;
    } else {
      ASSERT_EQ(run.status, 0) << length;
      ASSERT_EQ(read_file(dir.file("PIC.DAT")), *reference_dat(cut)) << length;
      ASSERT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"})) << length;
    }
  }
}

TEST(Cli, ATargetLinkedToTheSourceLeavesTheSourceWhole) {
  for (bool symbolic : {true, false}) {
    TempDir dir;
    write_file(dir.file("PIC.KRU"), kThreePlanePicture);
    if (symbolic) {
      ASSERT_EQ(symlink("PIC.KRU", dir.file("PIC.DAT").c_str()), 0);
    } else {
      ASSERT_EQ(link(dir.file("PIC.KRU").c_str(), dir.file("PIC.DAT").c_str()), 0);
    }
    BinaryRun run = run_binary(dir.path(), {"PIC"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.file("PIC.KRU")), kThreePlanePicture);
    EXPECT_EQ(read_file(dir.file("PIC.DAT")), kThreePlaneDat);
    EXPECT_TRUE(S_ISREG(mode_of(dir.file("PIC.DAT"))));
  }
}

// A new target, or one that replaces a symbolic link, is an ordinary file,
// 0666 less the umask; one that replaces a file keeps that file's
// permission bits, as sed -i keeps them.
TEST(Cli, TheTargetsModeIsTheUmasksOrTheReplacedFilesOwn) {
  struct Case {
    const char* what;
    mode_t umask_value;
    std::optional<mode_t> old_mode;  // of an existing PIC.DAT
    bool symbolic_link;              // PIC.DAT is a link to another file
    mode_t expected;
  };
  const Case cases[] = {
      {"new, umask 027", 0027, std::nullopt, false, 0640},
      {"new, umask 0", 0, std::nullopt, false, 0666},
      {"new, umask 022", 0022, std::nullopt, false, 0644},
      {"replacing a private file", 0022, 0600, false, 0600},
      {"replacing a file open to all", 0077, 0666, false, 0666},
      {"replacing a link", 0022, 0600, true, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("PIC.KRU"), kThreePlanePicture);
    if (c.old_mode) {
      const std::string old = c.symbolic_link ? dir.file("OLD") : dir.file("PIC.DAT");
      write_file(old, bytes_of("old"));
      chmod(old.c_str(), *c.old_mode);
      if (c.symbolic_link) {
        ASSERT_EQ(symlink("OLD", dir.file("PIC.DAT").c_str()), 0);
      }
    }
    BinaryRun run = run_binary(dir.path(), {"PIC"}, {.umask_value = c.umask_value});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.file("PIC.DAT")), kThreePlaneDat);
    EXPECT_TRUE(S_ISREG(mode_of(dir.file("PIC.DAT"))));
    EXPECT_EQ(mode_of(dir.file("PIC.DAT")) & 07777, c.expected);
  }
}

// Where the process may (as root here), the replaced file's owner and group
// are kept too.
TEST(Cli, AReplacedTargetKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' on this machine";
  TempDir dir;
  write_file(dir.file("PIC.KRU"), kThreePlanePicture);
  write_file(dir.file("PIC.DAT"), bytes_of("old"));
  ASSERT_EQ(chown(dir.file("PIC.DAT").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  chmod(dir.file("PIC.DAT").c_str(), 0640);
  BinaryRun run = run_binary(dir.path(), {"PIC"});
  EXPECT_EQ(run.status, 0);
  struct stat status {};
  ASSERT_EQ(stat(dir.file("PIC.DAT").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, nobody->pw_uid);
  EXPECT_EQ(status.st_gid, nobody->pw_gid);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(dir.file("PIC.DAT")), kThreePlaneDat);
}

TEST(Cli, NamesFollowTheArgumentsDirectoriesAndCase) {
  struct Case {
    const char* what;
    const char* run_in;  // below the temporary directory
    const char* argument;
    const char* source;  // where the picture lies
    const char* target;  // where the .DAT must appear
  };
  const Case cases[] = {
      {"dot directory", "", "./PIC.X", "PIC.KRU", "PIC.DAT"},
      {"parent directory", "sub", "../PIC", "PIC.KRU", "PIC.DAT"},
      {"dotted directory", "", "v1.2/PIC.KRU", "v1.2/PIC.KRU", "v1.2/PIC.DAT"},
      {"lower-case copy", "", "pic", "pic.kru", "pic.DAT"},
      {"mixed-case copy", "", "v1.2/PIC", "v1.2/Pic.Kru", "v1.2/PIC.DAT"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    mkdir(dir.file("sub").c_str(), 0755);
    mkdir(dir.file("v1.2").c_str(), 0755);
    write_file(dir.file(c.source), kFourPlanePicture);
    BinaryRun run = run_binary(dir.file(c.run_in), {c.argument});
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(read_file(dir.file(c.target)), kFourPlaneDat) << c.what;
  }
}

TEST(Cli, AnUnwritableStandardOutputDoesNotStopTheConversion) {
  TempDir dir;
  write_file(dir.file("PIC.KRU"), kThreePlanePicture);
  BinaryRun run = run_binary(dir.path(), {"PIC"}, {.output_path = "/dev/full"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file("PIC.DAT")), kThreePlaneDat);
}

TEST(Cli, AStandardOutputPipeClosedByItsReaderDoesNotStopTheConversion) {
  const Bytes picture = sample_picture(false, 2, 1, 3000);
  TempDir dir;
  write_file(dir.file("PIC.KRU"), picture);
  SpawnedBinary spawned = spawn_binary(dir.path(), {"PIC"});
  close(spawned.output_fd);  // as `torvane PIC | head -c0` would
  const int wait_status = wait_binary(spawned.pid);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
  EXPECT_EQ(read_file(dir.file("PIC.DAT")), *reference_dat(picture));
}

TEST(Cli, AReadOnlyDirectoryRefusesTheTargetAndKeepsWhatIsThere) {
  BinaryOptions options;
  TempDir bin;
  if (const auto why_not = run_as_unprivileged(TORVANE_BINARY, bin, options))
    GTEST_SKIP() << *why_not;
  const std::string message = expected_message(Message::kTargetFailed, {"PIC.DAT"});
  for (bool had_target : {false, true}) {
    TempDir dir;
    write_file(dir.file("PIC.KRU"), kThreePlanePicture);
    chmod(dir.file("PIC.KRU").c_str(), 0644);
    if (had_target) {
      write_file(dir.file("PIC.DAT"), bytes_of("precious"));
      chmod(dir.file("PIC.DAT").c_str(), 0666);  // the file itself may be written
    }
    chmod(dir.path().c_str(), 0555);
    BinaryRun run = run_binary(dir.path(), {"PIC"}, options);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(run.status, 2) << had_target;
    EXPECT_EQ(run.output, to_shift_jis(message)) << had_target;
    EXPECT_EQ(dir.entries(), had_target ? (std::vector<std::string>{"PIC.DAT", "PIC.KRU"})
                                        : (std::vector<std::string>{"PIC.KRU"}));
    if (had_target) {
      EXPECT_EQ(read_file(dir.file("PIC.DAT")), bytes_of("precious"));
    }
  }
}

TEST(Cli, ClosedStandardDescriptorsDoNotLetMessagesIntoTheTarget) {
  // Enough pages that the progress lines fill the console buffer mid-run.
  const Bytes picture = sample_picture(false, 2, 1, 3000);
  TempDir dir;
  write_file(dir.file("PIC.KRU"), picture);
  BinaryRun run = run_binary(dir.path(), {"PIC"}, {.close_input_and_output = true});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file("PIC.DAT")), *reference_dat(picture));
}

TEST(Cli, ATerminatingSignalRemovesThePartialTarget) {
  // Many pages of nothing make many progress lines; with nobody reading
  // them the run blocks on standard output while its temporary file exists.
  Bytes picture = koru_header({.rows = 0, .pages = 30000});
  picture.insert(picture.end(), {0xFF, 0xFF, 0, 0});
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    write_file(dir.file("PIC.KRU"), picture);
    write_file(dir.file("PIC.DAT"), bytes_of("precious"));
    SpawnedBinary spawned = spawn_binary(dir.path(), {"PIC"});
    bool temporary_seen = false;
    for (int wait = 0; wait < 1000 && !temporary_seen; ++wait) {
      temporary_seen = target_under_construction(spawned.pid, dir);
      if (!temporary_seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(temporary_seen) << "no target was started";
    // Wait until standard output is full, so the signal finds the run blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(spawned.pid, signal_number);
    const int wait_status = wait_binary(spawned.pid);
    close(spawned.output_fd);
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number)
        << "signal " << signal_number << ", wait status " << wait_status;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"})) << signal_number;
    EXPECT_EQ(read_file(dir.file("PIC.DAT")), bytes_of("precious")) << signal_number;
  }
}

}  // namespace

namespace {

// Whether `directory` lies on a file system that has unnamed files.
std::optional<std::string> why_no_unnamed_files(const std::string& directory) {
  const int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd >= 0) {
    close(fd);
    return std::nullopt;
  }
  return std::string("O_TMPFILE refused in ") + directory + ": " + std::strerror(errno);
}

// SIGKILL can be caught by nothing: at whatever moment it comes, only the
// source and the old target may be there, byte for byte, where the target
// is written unnamed until its last moment. The one exception is the
// moment between giving the finished file a temporary name and renaming it
// over the old target: a kill there leaves that temporary file, whole.
TEST(Cli, KillNineAtAnyMomentLeavesOnlyTheSourceAndTheOldTarget) {
  TempDir dir;
  if (const auto why_not = why_no_unnamed_files(dir.path())) GTEST_SKIP() << *why_not;
  const Bytes picture = sample_picture(true, 40, 200, 2000);  // 64 MB in, 16 MB out
  write_file(dir.file("PIC.KRU"), picture);
  const Bytes old_target = bytes_of("precious old target");
  // How long a whole conversion takes here, to spread the kills across it:
  // the quickest of three, since one slowed by a busy machine would put
  // most kills after the end.
  auto whole = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_binary(dir.path(), {"PIC"}).status, 0);
    whole = std::min(whole, std::chrono::steady_clock::now() - start);
  }
  int killed = 0;
  for (int tenth = 0; tenth <= 12; ++tenth) {
    SCOPED_TRACE(tenth);
    write_file(dir.file("PIC.DAT"), old_target);
    SpawnedBinary spawned = spawn_binary(dir.path(), {"PIC"}, {.output_path = "/dev/null"});
    std::this_thread::sleep_for(whole * tenth / 10);
    kill(spawned.pid, SIGKILL);
    const int wait_status = wait_binary(spawned.pid);
    close(spawned.output_fd);
    killed += WIFSIGNALED(wait_status) ? 1 : 0;
    for (const std::string& entry : dir.entries()) {
      if (entry.rfind(".torvane-", 0) != 0) continue;
      EXPECT_TRUE(WIFSIGNALED(wait_status)) << entry << " is left by a run that was not killed";
      EXPECT_EQ(read_file(dir.file(entry)), *reference_dat(picture)) << entry << " is not whole";
      unlink(dir.file(entry).c_str());
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"PIC.DAT", "PIC.KRU"}));
    const Bytes after = read_file(dir.file("PIC.DAT"));
    // The old target, or the whole new one where the kill came too late.
    if (WIFSIGNALED(wait_status)) {
      EXPECT_TRUE(after == old_target || after == *reference_dat(picture));
    } else {
      EXPECT_EQ(after, *reference_dat(picture));
    }
    EXPECT_EQ(read_file(dir.file("PIC.KRU")), picture);
  }
  EXPECT_GT(killed, 3) << "the kills came after the conversions had ended";
}

// A 52-byte picture that declares 32767 pages of 32767 rows of 32767 bytes,
// 35 TB of zeros past its end: they are holes, which take no room, and
// their size, past the file-size limit, fails as soon as the zeros are
// skipped, without writing a byte of them.
TEST(Cli, ASizeThatCannotFitFailsWithoutWritingItsZeros) {
  const Bytes picture = thirty_five_terabyte_picture();
  for (bool had_target : {false, true}) {
    SCOPED_TRACE(had_target ? "an old target" : "no target");
    TempDir dir;
    write_file(dir.file("PIC.KRU"), picture);
    if (had_target) {
      write_file(dir.file("PIC.DAT"), bytes_of("precious"));
    }
    BinaryRun run = run_binary(
        dir.path(), {"PIC"},
        {.locale = "C.UTF-8", .file_size_limit = uint64_t{256} << 20, .cpu_seconds = 10});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output,
              progress_text(32767) + expected_message(Message::kWriteFailed, {"PIC.DAT"}));
    EXPECT_EQ(dir.entries(), had_target ? (std::vector<std::string>{"PIC.DAT", "PIC.KRU"})
                                        : (std::vector<std::string>{"PIC.KRU"}));
    if (had_target) {
      EXPECT_EQ(read_file(dir.file("PIC.DAT")), bytes_of("precious"));
    }
  }
}

}  // namespace

}  // namespace torvane
