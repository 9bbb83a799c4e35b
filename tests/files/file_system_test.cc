// The file seam's promises, one source for both sides of it, as ninja runs
// one subprocess_test.cc against both of its platform files: built here
// against the POSIX side, and by make test-windows against the Windows side,
// whose tests run under wine. Only the names of devices differ, each side
// with its own, and what each side does with a device named as a source.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "files/windows_file_system.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include "files/posix_file_system.h"
#endif

namespace torvane {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::unique_ptr<FileSystem> system_file_system() {
#ifdef _WIN32
  return std::make_unique<WindowsFileSystem>();
#else
  return std::make_unique<PosixFileSystem>();
#endif
}

#ifdef _WIN32
// Removes `path` and everything below it, read-only files too, through the
// Win32 calls under "\\?\", which lift MAX_PATH: std::filesystem's calls
// here take no such path.
void remove_tree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE listing = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring below = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(below);
      } else {
        SetFileAttributesW(below.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(below.c_str());
      }
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
  }
  RemoveDirectoryW(path.c_str());
}
#endif

// A fresh directory of the test's own, removed with what it holds.
class Directory {
 public:
  Directory() {
    // The process, the time and a count, until a name is free: tests run
    // side by side in processes of their own, and wine gives its
    // processes the same few ids run after run.
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    static unsigned count = 0;
    const auto now = fs::file_time_type::clock::now().time_since_epoch().count();
    do {
      path_ = fs::temp_directory_path() /
              ("torvane-seam-" + std::to_string(process) + "-" + std::to_string(now % 100000007) +
               "-" + std::to_string(count++));
    } while (!fs::create_directories(path_));
  }
  ~Directory() {
#ifdef _WIN32
    remove_tree(L"\\\\?\\" + fs::absolute(path_).wstring());
#else
    std::error_code ignored;
    // A read-only file made by a test must become writable to be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
#endif
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string path() const { return path_.string(); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The room a file takes on its volume.
uint64_t bytes_on_disk(const std::string& path) {
#ifdef _WIN32
  HANDLE handle = CreateFileW(fs::path(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  FILE_STANDARD_INFO information{};
  const bool got = handle != INVALID_HANDLE_VALUE &&
                   GetFileInformationByHandleEx(handle, FileStandardInfo, &information,
                                                sizeof information);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return got ? static_cast<uint64_t>(information.AllocationSize.QuadPart) : UINT64_MAX;
#else
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_blocks) * 512
                                          : UINT64_MAX;
#endif
}

// Whether the volume under `directory` keeps holes: a file whose end is
// set far past its data takes no room for them.
bool keeps_holes(const Directory& directory) {
  const std::string probe = directory.file("probe");
  { std::ofstream(probe, std::ios::binary); }
  std::error_code error;
  fs::resize_file(probe, uint64_t{16} << 20, error);
  const bool holes = !error && bytes_on_disk(probe) < (uint64_t{1} << 20);
  fs::remove(probe, error);
  return holes;
}

IoResult write_text(TargetFile& target, const std::string& text) {
  return target.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A target appears under its name only whole, on commit, with nothing left
// beside it; until then, and when it is discarded, an old file of that
// name is as it was.
TEST(FileSeam, ATargetAppearsWholeOnCommitAndNothingIsLeftBeside) {
  for (bool replacing : {false, true}) {
    for (bool committed : {false, true}) {
      SCOPED_TRACE(std::string(replacing ? "replacing" : "new") +
                   (committed ? ", committed" : ", discarded"));
      Directory directory;
      const std::string name = directory.file("PIC.DAT");
      if (replacing) write_file(name, bytes_of("old"));
      auto files = system_file_system();
      {
        CreatedTarget created = files->create_target(name);
        ASSERT_NE(created.target, nullptr) << created.error;
        ASSERT_TRUE(write_text(*created.target, "new bytes").ok());
        EXPECT_EQ(read_file(name), replacing ? bytes_of("old") : Bytes{});
        if (committed) {
          ASSERT_TRUE(created.target->commit().ok());
        }
      }
      if (committed) {
        EXPECT_EQ(read_file(name), bytes_of("new bytes"));
      } else {
        EXPECT_EQ(read_file(name), replacing ? bytes_of("old") : Bytes{});
      }
      const bool there = committed || replacing;
      EXPECT_EQ(directory.entries(),
                there ? std::vector<std::string>{"PIC.DAT"} : std::vector<std::string>{});
    }
  }
}

// Zeros skipped between data read back as zeros and, where the volume
// has holes, take no room; the data after them lies at its place.
TEST(FileSeam, ZerosSkippedAreHolesThatReadBackAsZeros) {
  Directory directory;
  if (!keeps_holes(directory)) GTEST_SKIP() << "the volume here keeps no holes";
  const std::string name = directory.file("HOLES.DAT");
  constexpr uint64_t kZeros = uint64_t{64} << 20;
  auto files = system_file_system();
  CreatedTarget created = files->create_target(name);
  ASSERT_NE(created.target, nullptr) << created.error;
  TargetFile& target = *created.target;
  ASSERT_TRUE(target.expect_size(10 + kZeros + 3 + kZeros).ok());
  ASSERT_TRUE(target.preallocate(13).ok());
  ASSERT_TRUE(write_text(target, "0123456789").ok());
  ASSERT_TRUE(target.skip_zeros(kZeros).ok());
  ASSERT_TRUE(write_text(target, "end").ok());
  ASSERT_TRUE(target.skip_zeros(kZeros).ok());
  ASSERT_TRUE(target.commit().ok());

  EXPECT_EQ(fs::file_size(name), 10 + kZeros + 3 + kZeros);
  std::ifstream in(name, std::ios::binary);
  std::string head(10, '\0'), middle(4096, 'x'), tail(3, '\0'), last(4096, 'x');
  in.read(head.data(), 10);
  in.seekg(static_cast<std::streamoff>(kZeros / 2));
  in.read(middle.data(), 4096);
  in.seekg(static_cast<std::streamoff>(10 + kZeros));
  in.read(tail.data(), 3);
  in.seekg(static_cast<std::streamoff>(10 + kZeros + 3 + kZeros - 4096));
  in.read(last.data(), 4096);
  EXPECT_EQ(head, "0123456789");
  EXPECT_EQ(middle, std::string(4096, '\0'));
  EXPECT_EQ(tail, "end");
  EXPECT_EQ(last, std::string(4096, '\0'));
  EXPECT_LT(bytes_on_disk(name), uint64_t{1} << 20);
  EXPECT_EQ(directory.entries(), std::vector<std::string>{"HOLES.DAT"});
}

// Room for more data than any volume holds is refused at once, before a
// byte of it is written, and nothing is left once the target is dropped.
TEST(FileSeam, RoomThatTheVolumeLacksIsRefusedAtOnce) {
  Directory directory;
  auto files = system_file_system();
  {
    CreatedTarget created = files->create_target(directory.file("BIG.DAT"));
    ASSERT_NE(created.target, nullptr) << created.error;
    const IoResult reserved = created.target->preallocate(uint64_t{1} << 62);
    EXPECT_FALSE(reserved.ok());
    EXPECT_TRUE(reserved.error == ENOSPC || reserved.error == EFBIG) << reserved.error;
  }
  EXPECT_EQ(directory.entries(), std::vector<std::string>{});
}

// A target of holes larger than the volume's free space is made: only
// its data needs room, in a sparse file as on a file system with holes.
TEST(FileSeam, HolesNeedNoRoomOfTheirOwn) {
  Directory directory;
  if (!keeps_holes(directory)) GTEST_SKIP() << "the volume here keeps no holes";
  const uint64_t size = fs::space(directory.path()).available * 2 + (uint64_t{1} << 30);
  if (size > uint64_t{8} << 40) GTEST_SKIP() << "more free space than a file of holes may hold";
  const std::string name = directory.file("HOLES.DAT");
  auto files = system_file_system();
  CreatedTarget created = files->create_target(name);
  ASSERT_NE(created.target, nullptr) << created.error;
  ASSERT_TRUE(created.target->expect_size(size).ok());
  ASSERT_TRUE(created.target->preallocate(4).ok());
  ASSERT_TRUE(write_text(*created.target, "data").ok());
  ASSERT_TRUE(created.target->skip_zeros(size - 4).ok());
  ASSERT_TRUE(created.target->commit().ok());
  EXPECT_EQ(fs::file_size(name), size);
  EXPECT_LT(bytes_on_disk(name), uint64_t{1} << 20);
}

// What stands in a target's way: a directory, or a read-only file, which is
// kept as it was; a name in a directory that is not there.
TEST(FileSeam, ATargetThatCannotBeStartedSaysWhy) {
  Directory directory;
  fs::create_directory(directory.file("FOLDER.DAT"));
  write_file(directory.file("KEPT.DAT"), bytes_of("read-only"));
  fs::permissions(directory.file("KEPT.DAT"), fs::perms::owner_write | fs::perms::group_write |
                                                  fs::perms::others_write,
                  fs::perm_options::remove);
  struct Case {
    const char* name;
    int error;
  };
  auto files = system_file_system();
  for (const Case& c : {Case{"FOLDER.DAT", EISDIR}, Case{"KEPT.DAT", EACCES},
                        Case{"MISSING/PIC.DAT", ENOENT}}) {
    SCOPED_TRACE(c.name);
    const CreatedTarget created = files->create_target(directory.file(c.name));
    EXPECT_EQ(created.target, nullptr);
    EXPECT_EQ(created.error, c.error);
  }
  EXPECT_EQ(read_file(directory.file("KEPT.DAT")), bytes_of("read-only"));
  EXPECT_EQ(directory.entries(), (std::vector<std::string>{"FOLDER.DAT", "KEPT.DAT"}));
}

// A source is a file, read as it is; a directory is none, and a name that
// leads nowhere is not found.
TEST(FileSeam, ASourceIsAFileOrSaysWhyNot) {
  Directory directory;
  write_file(directory.file("PIC.KRU"), bytes_of("KORU bytes"));
  fs::create_directory(directory.file("FOLDER.KRU"));
  auto files = system_file_system();
  OpenedSource opened = files->open_source(directory.file("PIC.KRU"));
  ASSERT_NE(opened.source, nullptr) << opened.error;
  EXPECT_EQ(opened.source->size(), 10);
  Bytes read(10);
  EXPECT_EQ(opened.source->read_at(5, read.data(), 10), 5);
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 5), bytes_of("bytes"));
  EXPECT_EQ(files->open_source(directory.file("FOLDER.KRU")).error, EISDIR);
  EXPECT_TRUE(files->open_source(directory.file("NONE.KRU")).not_found());
  EXPECT_TRUE(files->open_source(directory.file("NONE/PIC.KRU")).not_found());
}

// A name that a device or a named pipe holds. As a target, it is never
// written: every step fails as a write does, and the device stays. As a
// source, Windows finds no file in it; POSIX reads it whole, as standard
// input.
struct DeviceName {
  std::string name;
  bool readable_as_source;  // else not found
};

std::vector<DeviceName> device_names(const Directory& directory) {
#ifdef _WIN32
  static_cast<void>(directory);
  return {{"NUL", false},         {"CON", false},      {"nul.DAT", false},
          {"COM1", false},        {"LPT2.txt", false}, {"C:AUX", false},
          {"CONOUT$", false},     {"COM\xC2\xB9", false},
          {directory.file("NUL.DAT"), false},
          {"\\\\.\\PIPE\\torvane-seam", false},
          {"\\\\?\\GLOBALROOT\\Device\\Null", false}};
#else
  const std::string fifo = directory.file("PIPE.DAT");
  mkfifo(fifo.c_str(), 0600);
  return {{"/dev/null", true}, {fifo, false}};
#endif
}

TEST(FileSeam, ADeviceIsNeverWrittenAsATarget) {
  Directory directory;
  auto files = system_file_system();
  for (const DeviceName& device : device_names(directory)) {
    SCOPED_TRACE(device.name);
    CreatedTarget created = files->create_target(device.name);
    ASSERT_NE(created.target, nullptr) << created.error;
    EXPECT_FALSE(write_text(*created.target, "bytes").ok());
    EXPECT_FALSE(created.target->skip_zeros(10).ok());
    EXPECT_FALSE(created.target->commit().ok());
  }
#ifndef _WIN32
  struct stat status {};
  ASSERT_EQ(stat(directory.file("PIPE.DAT").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
#endif
  // Nothing was made for them, here or anywhere a name could lead.
  EXPECT_LE(directory.entries().size(), 1u);
}

// Names that come near a device's and are files all the same.
TEST(FileSeam, ANameNearADevicesIsAFile) {
  Directory directory;
  std::vector<std::string> names = {"CONFIG.DAT", "COM10.DAT", "NULL.DAT", "LPT.DAT", "AUXES"};
#ifdef _WIN32
  // A drive's own path in the namespace of devices.
  names.push_back("\\\\.\\" + directory.file("DEVICE-PATH.DAT"));
#endif
  auto files = system_file_system();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = name.starts_with("\\\\") ? name : directory.file(name);
    CreatedTarget created = files->create_target(path);
    ASSERT_NE(created.target, nullptr) << created.error;
    ASSERT_TRUE(write_text(*created.target, "a file").ok());
    ASSERT_TRUE(created.target->commit().ok());
    const OpenedSource opened = files->open_source(path);
    ASSERT_NE(opened.source, nullptr) << opened.error;
    EXPECT_EQ(opened.source->size(), 6);
  }
  EXPECT_EQ(directory.entries().size(), names.size());
}

TEST(FileSeam, ADeviceIsReadAsASourceOnlyWhereItsSideSaysSo) {
  Directory directory;
  auto files = system_file_system();
  for (const DeviceName& device : device_names(directory)) {
    // A named pipe without a writer would wait for one.
    if (!device.readable_as_source && device.name.ends_with("PIPE.DAT")) continue;
    SCOPED_TRACE(device.name);
    const OpenedSource opened = files->open_source(device.name);
    if (device.readable_as_source) {
      ASSERT_NE(opened.source, nullptr) << opened.error;
      EXPECT_EQ(opened.source->size(), 0);
    } else {
      EXPECT_TRUE(opened.not_found()) << opened.error;
    }
  }
}

// A file written in place holds what was written while it is open, and is
// emptied when discarded, so that no half image is left in it.
TEST(FileSeam, AFileWrittenInPlaceIsEmptiedWhenDiscarded) {
  for (bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "committed" : "discarded");
    Directory directory;
    const std::string name = directory.file("PAGE.pnm");
    write_file(name, bytes_of("old page"));
    auto files = system_file_system();
    {
      CreatedTarget created = files->open_in_place(name);
      ASSERT_NE(created.target, nullptr) << created.error;
      ASSERT_TRUE(write_text(*created.target, "P4 new").ok());
      if (committed) {
        ASSERT_TRUE(created.target->commit().ok());
      }
    }
    EXPECT_EQ(read_file(name), committed ? bytes_of("P4 new") : Bytes{});
  }
}

// Directories made with every missing one above them; a file in the way
// says so. Two names of one file are one file.
TEST(FileSeam, DirectoriesAreMadeAndFilesToldApart) {
  Directory directory;
  auto files = system_file_system();
  EXPECT_EQ(files->make_directories(directory.file("a/b/c")), 0);
  EXPECT_TRUE(fs::is_directory(directory.file("a/b/c")));
  EXPECT_EQ(files->make_directories(directory.file("a/b")), 0);
  write_file(directory.file("a/FILE"), bytes_of("x"));
  EXPECT_EQ(files->make_directories(directory.file("a/FILE")), ENOTDIR);
  write_file(directory.file("a/OTHER"), bytes_of("x"));
  EXPECT_TRUE(files->same_file(directory.file("a/FILE"), directory.file("a/b/../FILE")));
  EXPECT_FALSE(files->same_file(directory.file("a/FILE"), directory.file("a/OTHER")));
  EXPECT_FALSE(files->same_file(directory.file("a/FILE"), directory.file("a/NONE")));
}

// A target whose path is longer than MAX_PATH, 260 characters, and whose
// temporary file's path is longer still, is written and read back.
TEST(FileSeam, PathsLongerThanMaxPathWork) {
  Directory directory;
  std::string deep = directory.path();
  for (int level = 0; level < 3; ++level) deep += "/" + std::string(90, 'd');
  fs::create_directories(deep);
  const std::string name = deep + "/PIC.DAT";
  ASSERT_GT(name.size(), 260u);
  auto files = system_file_system();
  CreatedTarget created = files->create_target(name);
  ASSERT_NE(created.target, nullptr) << created.error;
  ASSERT_TRUE(write_text(*created.target, "deep").ok());
  ASSERT_TRUE(created.target->commit().ok());
  const OpenedSource opened = files->open_source(name);
  ASSERT_NE(opened.source, nullptr) << opened.error;
  EXPECT_EQ(opened.source->size(), 4);
}

#ifdef _WIN32
// A size past the largest file that the volume allows is refused when the
// target is told it, before any data or zeros: 35 TB, past the 16 TiB of
// NTFS with 4 KiB clusters and of ext4 under wine. (The POSIX side leaves
// that to the file system's refusal of the zeros.)
TEST(FileSeam, ASizePastTheLargestFileIsRefusedWhenTold) {
  Directory directory;
  const std::string probe = directory.file("probe");
  { std::ofstream(probe, std::ios::binary); }
  std::error_code error;
  fs::resize_file(probe, uint64_t{35} << 40, error);
  fs::remove(probe);
  if (!error) GTEST_SKIP() << "the volume here holds files of 35 TB";
  auto files = system_file_system();
  {
    CreatedTarget created = files->create_target(directory.file("BOMB.DAT"));
    ASSERT_NE(created.target, nullptr) << created.error;
    EXPECT_FALSE(created.target->expect_size(uint64_t{35} << 40).ok());
  }
  EXPECT_EQ(directory.entries(), std::vector<std::string>{});
}

// Where a name, or its temporary file's name beside it, would pass
// MAX_PATH, the Win32 calls get it whole under "\\?\": absolute, every "/"
// made "\". Wine keeps no such limit, so this is where the prefix shows.
TEST(FileSeam, LongNamesGoToTheSystemUnderThePrefixThatLiftsMaxPath) {
  const std::string long_relative = std::string(120, 'a') + "/" + std::string(120, 'b') + "/PIC.DAT";
  const std::wstring path = system_path(long_relative);
  EXPECT_TRUE(path.starts_with(L"\\\\?\\")) << narrow(path);
  EXPECT_TRUE(path.ends_with(L"\\" + std::wstring(120, L'b') + L"\\PIC.DAT")) << narrow(path);
  EXPECT_EQ(path.find(L'/'), std::wstring::npos);
  // 240 characters: the name fits, its temporary file's would not.
  EXPECT_TRUE(system_path(std::string(232, 'c') + "/PIC.DAT").starts_with(L"\\\\?\\"));
  EXPECT_EQ(system_path("PIC.DAT"), L"PIC.DAT");
  EXPECT_EQ(system_path("C:PIC.DAT"), L"C:PIC.DAT");
  EXPECT_EQ(system_path("\\\\server\\share\\" + std::string(250, 'e')).substr(0, 8),
            L"\\\\?\\UNC\\");
}
#endif

}  // namespace

}  // namespace torvane
