/*
 * Holds what the tests share, from hand-built inputs to a runner for the real program. The
 * expected side is worked out here: a plain converter gives the .DAT that belongs to a picture,
 * and message texts are kept in UTF-8, filled with their arguments, and can be turned into CP932.
 * The running side puts files in a temporary directory, starts the binary in a forked child, feeds
 * and drains its pipes until all have closed, and only then waits for it.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace torvane {

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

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

// Puts the arguments in place of the text's %s and %d marks from left to right. Numbers come as
// strings too: "1" and "2" turn `%d / %d` into `1 / 2`. A mark left without an argument stays as
// written, and arguments left over are dropped.
std::string expected_message(Message message, std::initializer_list<std::string> arguments) {
  std::string text;
  for (const auto& [known, utf8] : kUtf8Texts) {
    if (known == message) text = utf8;
  }
  // A Message without a text in the table stops the test here, instead of giving it an empty text
  // to compare with.
  if (text.empty()) throw std::logic_error("no expected text for a message");
  const std::string* argument = arguments.begin();
  std::string filled;
  for (size_t i = 0; i < text.size(); ++i) {
    // Going byte by byte works in UTF-8, where the bytes of a multibyte character are all 0x80 or
    // more, so none can pass for a '%'.
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd') &&
        argument != arguments.end()) {
      // The argument is added whole and not scanned, so a %s inside a file name stays.
      filled += *argument++;
      ++i;
    } else {
      filled += text[i];
    }
  }
  return filled;
}

// Low byte first, over two bytes that must already exist: 300 is stored as 2C 01.
void put_le16(Bytes& bytes, size_t offset, int value) {
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

Bytes koru_header(const KoruFields& fields) {
  Bytes header(48, 0);
  header[0] = static_cast<uint8_t>(fields.kind);
  header[2] = 'K';
  header[3] = 'O';
  header[4] = 'R';
  header[5] = 'U';
  put_le16(header, 14, fields.row_bytes);
  put_le16(header, 16, fields.rows);
  put_le16(header, 22, fields.pages);
  put_le16(header, 24, fields.page_stride);
  put_le16(header, 36, fields.table_start);
  put_le16(header, 38, fields.table_end);
  return header;
}

// Fewer than 48 bytes or a wrong mark at bytes 2 to 5 give nothing. After that no header value is
// refused: counts of zero or less skip their loops.
std::optional<Bytes> reference_dat(const Bytes& source) {
  const int64_t size = static_cast<int64_t>(source.size());
  if (size < 48 || source[2] != 'K' || source[3] != 'O' || source[4] != 'R' || source[5] != 'U')
    return std::nullopt;
  auto at = [&](int64_t position) -> int { return position < size ? source[position] : 0; };
  // Little-endian, with the sign taken from bit 15: FE FF reads as -2.
  auto s16 = [&](int64_t position) -> int {
    return static_cast<int16_t>(at(position) | at(position + 1) << 8);
  };
  const bool four = source[0] == 0x25;
  const int row_bytes = s16(14), rows = s16(16), pages = s16(22), stride = s16(24);
  const int table_start = s16(36), table_end = s16(38);

  Bytes dat;
  // Narrowed to 16 bits before halving, as two signed fields can lie up to 65535 apart.
  const int n = static_cast<int16_t>(table_end - table_start) / 2;
  for (int field : {row_bytes, rows, pages, n, n / 256, 0, 0, 0})
    dat.push_back(static_cast<uint8_t>(field & 0xFF));

  // A negative table start falls back to the end of the header.
  int64_t position = table_start >= 0 ? table_start : 48;
  for (;;) {
    // A record is four bytes, a key and a value. Fewer bytes left, or a negative key, write FF FF
    // and end the table, so a source cut short gets its terminator too.
    const bool whole = position + 4 <= size;
    const bool last = !whole || s16(position) < 0;
    if (last) {
      dat.push_back(0xFF);
      dat.push_back(0xFF);
    } else {
      const int value = s16(position + 2);
      // Only the key's low byte goes out. The record (300, -3) becomes 2C FE: -3 / 2 is -1 and -3
      // % 2 is -1, together -2.
      dat.push_back(source[position]);
      dat.push_back(static_cast<uint8_t>((value / 2 + value % 2) & 0xFF));
    }
    // The terminator is stepped over too, which matters when the first page's offset is negative
    // and reading goes on from here.
    if (position < size) position = std::min<int64_t>(position + 4, size);
    if (last) break;
  }

  // The two checker masks share no bit and together fill a byte, and so do the three diagonal
  // ones. Over two or three rows in turn, each bit of a masked plane passes once.
  const int checker[2] = {0xAA, 0x55};
  const int diagonal[3] = {0x49, 0x24, 0x92};
  const int planes = four ? 4 : 3;
  const int width = std::max(row_bytes, 0);
  for (int page = 1; page <= pages; ++page) {
    // With the sample's table end of 64 and a stride of 72, the pages start at 68 and 140.
    const int64_t offset = int64_t{page - 1} * stride + table_end + 4;
    if (offset >= 0) position = offset;
    for (int row = 1; row <= rows && width > 0; ++row) {
      for (int i = 0; i < width; ++i) {
        int plane[4];
        for (int k = 0; k < planes; ++k) plane[k] = at(position + k * width + i);
        int out;
        if (four) {
          out = (plane[0] & diagonal[row % 3]) | (plane[1] & diagonal[(row + 1) % 3]) |
                (plane[2] & checker[row % 2]) | (plane[3] & checker[(row + 1) % 2]);
        } else {
          // In row 1 plane 0 passes through 55 and plane 2 through 24, while plane 1 passes whole
          // in every row.
          out = (plane[0] & checker[row % 2]) | plane[1] | (plane[2] & diagonal[row % 3]);
        }
        dat.push_back(static_cast<uint8_t>(out));
      }
      // The position moves by what the source delivered.
      if (position < size) position = std::min<int64_t>(position + planes * width, size);
    }
  }
  return dat;
}

// One text for each page, ending in a carriage return alone, so that on a terminal each overwrites
// the last. No pages give an empty string.
std::string progress_text(int pages) {
  std::string lines;
  for (int page = 1; page <= pages; ++page)
    lines += expected_message(Message::kProgress, {std::to_string(page), std::to_string(pages)});
  return lines;
}

namespace {

// Throws both when the encoding is unknown and when iconv stops partway, so a caller never gets
// part of a text.
std::string converted_by_iconv(const std::string& text, const char* to, const char* from) {
  iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error(std::string("no converter to ") + to);
  std::string out(text.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  // iconv moves both pointers and lowers both counts; what remains in to_left tells below how much
  // of the buffer to cut off.
  char* into = out.data();
  size_t to_left = out.size();
  size_t result = iconv(converter, &in, &in_left, &into, &to_left);
  // Closed before the result is looked at, so the throw leaves no converter open.
  iconv_close(converter);
  if (result == static_cast<size_t>(-1)) throw std::runtime_error("not convertible: " + text);
  out.resize(out.size() - to_left);
  return out;
}

}  // namespace

// CP932 is the Windows form of Shift-JIS, which has characters that plain Shift-JIS lacks.
std::string to_shift_jis(const std::string& utf8) {
  return converted_by_iconv(utf8, "CP932", "UTF-8");
}

std::string to_utf8(const std::string& shift_jis) {
  return converted_by_iconv(shift_jis, "UTF-8", "CP932");
}

// The table holds an odd value, a key too large for a byte with a negative value, and 511, whose
// rounded half of 256 no longer fits a byte.
Bytes sample_picture(bool four_planes, int row_bytes, int rows, int pages) {
  const int planes = four_planes ? 4 : 3;
  KoruFields fields;
  fields.kind = four_planes ? 0x25 : 0x20;
  fields.row_bytes = row_bytes;
  fields.rows = rows;
  fields.pages = pages;
  fields.table_start = 48;
  fields.table_end = 64;
  // Five bytes past each page's rows, which nothing reads.
  fields.page_stride = 4 + rows * planes * row_bytes + 5;
  Bytes picture = koru_header(fields);
  // Records (5, 9), (300, -3), (0, 511) and a terminator with key -2.
  for (int number : {5, 9, 300, -3, 0, 511, -2, 77}) {
    picture.push_back(0);
    picture.push_back(0);
    put_le16(picture, picture.size() - 2, number);
  }
  const size_t end = 64 + static_cast<size_t>(pages) * static_cast<size_t>(fields.page_stride);
  // 37 is odd, so the bytes run through all 256 values before repeating, and two bytes less than
  // 256 apart differ.
  for (size_t position = picture.size(); position < end; ++position)
    picture.push_back(static_cast<uint8_t>(position * 37 + 11));
  return picture;
}

// An unset or empty TMPDIR falls back to /tmp.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/torvane-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The calls take an error_code because an exception leaving a destructor would end the test
// program.
TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only directories made by a test must become writable to be emptied.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const { return entries_of(path_); }

std::vector<std::string> TempDir::entries_of(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

SpawnedBinary spawn_binary(const std::string& directory, const std::vector<std::string>& arguments,
                           const BinaryOptions& options) {
  // -1 marks a pipe that was not asked for, here and in the SpawnedBinary returned.
  int output[2], errors[2] = {-1, -1}, input[2] = {-1, -1};
  if (pipe(output) != 0) throw std::runtime_error("pipe failed");
  if (options.capture_errors && pipe(errors) != 0) throw std::runtime_error("pipe failed");
  if (options.input && pipe(input) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> words = {options.binary.value_or(TORVANE_BINARY)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  gid_t group = 0;
  if (options.user) {
    const passwd* entry = getpwuid(*options.user);
    group = entry != nullptr ? entry->pw_gid : static_cast<gid_t>(*options.user);
  }

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (options.output_path) {
      int fd = open(options.output_path->c_str(), O_WRONLY);
      if (fd < 0) _exit(127);
      dup2(fd, STDOUT_FILENO);
      close(fd);
    } else {
      dup2(output[1], STDOUT_FILENO);
    }
    if (options.capture_errors) dup2(errors[1], STDERR_FILENO);
    if (options.input) dup2(input[0], STDIN_FILENO);
    for (int fd : {output[0], output[1], errors[0], errors[1], input[0], input[1]}) {
      if (fd >= 0) close(fd);
    }
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signal_number, SIG_DFL);
    // Done before the change of user, so the directory may be one that user cannot enter. A
    // relative program path is looked up from here.
    if (chdir(directory.c_str()) != 0) _exit(127);
    setenv("LC_ALL", options.locale.c_str(), 1);
    // Soft and hard limits are set alike, so a program without privileges cannot raise them again.
    if (options.file_size_limit) {
      rlimit limit{*options.file_size_limit, *options.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.cpu_seconds) {
      rlimit limit{*options.cpu_seconds, *options.cpu_seconds};
      setrlimit(RLIMIT_CPU, &limit);
    }
    if (options.address_space) {
      rlimit limit{*options.address_space, *options.address_space};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.umask_value) umask(*options.umask_value);
    if (options.user) {
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(*options.user) != 0)
        _exit(126);
    }
    // Comes after the dup2 calls and undoes them, so the first file the program opens takes
    // descriptor 0.
    if (options.close_input_and_output) {
      close(STDIN_FILENO);
      close(STDOUT_FILENO);
    }
    // execv returns only on failure. _exit then skips the test's exit handlers and does not flush
    // its copied buffers a second time.
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(output[1]);
  if (errors[1] >= 0) close(errors[1]);
  if (input[0] >= 0) close(input[0]);
  return SpawnedBinary{child, output[0], errors[0], input[1]};
}

std::optional<uid_t> unprivileged_user(const std::string& binary, std::string* why_not) {
  *why_not = "";
  if (geteuid() != 0) {
    *why_not = "not running as root, so no other user to switch to";
    return std::nullopt;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    *why_not = "no user 'nobody' on this machine";
    return std::nullopt;
  }
  // Copied out, since getpwnam's record is static storage that a later lookup may overwrite.
  const uid_t user = nobody->pw_uid;
  const gid_t group = nobody->pw_gid;
  pid_t child = fork();
  if (child == 0) {
    // access checks the real user, which setuid called by root changes along with the effective
    // one.
    bool ok = setgroups(0, nullptr) == 0 && setgid(group) == 0 && setuid(user) == 0 &&
              access(binary.c_str(), X_OK) == 0;
    _exit(ok ? 0 : 1);
  }
  if (child < 0 || wait_binary(child) != 0) {
    *why_not = "user 'nobody' cannot run " + binary;
    return std::nullopt;
  }
  return user;
}

std::optional<std::string> run_as_unprivileged(const std::string& binary, const TempDir& bin,
                                               BinaryOptions& options) {
  options.binary = binary;
  if (geteuid() != 0) return std::nullopt;
  // mkdtemp gives mode 0700, which would keep the other user out.
  chmod(bin.path().c_str(), 0755);
  options.binary = bin.file(last_component(binary));
  // The copy is closed when write_file returns; executing a file still open for writing fails with
  // ETXTBSY.
  write_file(*options.binary, read_file(binary));
  chmod(options.binary->c_str(), 0755);
  std::string why_not;
  options.user = unprivileged_user(*options.binary, &why_not);
  if (!options.user) return "running as root, and " + why_not;
  return std::nullopt;
}

int wait_binary(pid_t pid) {
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return wait_status;
}

// With input given, SIGPIPE stays ignored in the test process after the call.
BinaryRun run_binary(const std::string& directory, const std::vector<std::string>& arguments,
                     const BinaryOptions& options) {
  // A child that stops reading its input must not end the test.
  if (options.input) signal(SIGPIPE, SIG_IGN);
  SpawnedBinary spawned = spawn_binary(directory, arguments, options);
  BinaryRun run;
  // Feeds standard input and drains both outputs at once, so that a child
  // blocked on one pipe never waits for the test blocked on another.
  const Bytes no_input;
  const Bytes& input = options.input ? *options.input : no_input;
  size_t fed = 0;
  if (spawned.input_fd >= 0) fcntl(spawned.input_fd, F_SETFL, O_NONBLOCK);
  if (spawned.input_fd >= 0 && input.empty()) {
    close(spawned.input_fd);
    spawned.input_fd = -1;
  }
  char chunk[65536];
  while (spawned.output_fd >= 0 || spawned.error_fd >= 0 || spawned.input_fd >= 0) {
    pollfd watched[3];
    nfds_t count = 0;
    if (spawned.output_fd >= 0) watched[count++] = {spawned.output_fd, POLLIN, 0};
    if (spawned.error_fd >= 0) watched[count++] = {spawned.error_fd, POLLIN, 0};
    if (spawned.input_fd >= 0) watched[count++] = {spawned.input_fd, POLLOUT, 0};
    if (poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      const int fd = watched[i].fd;
      if (fd == spawned.input_fd) {
        ssize_t put = write(fd, input.data() + fed, input.size() - fed);
        if (put > 0) fed += static_cast<size_t>(put);
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || fed == input.size()) {
          close(fd);  // done, or the child stopped reading
          spawned.input_fd = -1;
        }
        continue;
      }
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      // 0 is the end of the output: every holder of the write end has closed it, including any
      // process the child started.
      if (got <= 0) {
        close(fd);
        (fd == spawned.output_fd ? spawned.output_fd : spawned.error_fd) = -1;
        continue;
      }
      (fd == spawned.output_fd ? run.output : run.errors).append(chunk, static_cast<size_t>(got));
    }
  }
  // Waiting comes after the pipes have closed; done first, it could hang on a child blocked on a
  // full pipe.
  const int wait_status = wait_binary(spawned.pid);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

}  // namespace torvane
