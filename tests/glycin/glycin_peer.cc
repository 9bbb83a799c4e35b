/*
 * Plays the server side of a D-Bus connection by hand against a loader process that it forks over
 * a socket pair. After the constructor, authenticate has to come first, because receive expects
 * nothing but binary messages in the stream. Calls are built as GDBusMessage objects, flattened by
 * blob_of and written by send; receive gathers bytes and descriptors in two buffers and cuts one
 * message at a time from their fronts. finish hangs up, reaps the process and collects its error
 * output, and the destructor runs it if the test has not.
 */
#include "glycin_peer.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace torvane {

namespace {

// The most file descriptors one read takes.
constexpr size_t kMostFds = 16;

// Also true on hangup or error, where the read that follows returns at once instead of blocking. A
// signal starts the full wait again.
bool wait_readable(int fd, int wait_ms) {
  pollfd readable = {fd, POLLIN, 0};
  int ready;
  do ready = poll(&readable, 1, wait_ms);
  while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// One line of the authentication from the loader, without its "\r\n".
bool read_line(int fd, std::string* line) {
  // Reading single bytes leaves whatever follows the line in the socket, so messages sent right
  // after BEGIN are still there for receive. The five seconds apply to each byte, and a failure
  // leaves the partial line for the caller's message.
  line->clear();
  char byte;
  while (line->size() < 4096 && wait_readable(fd, 5000) && read(fd, &byte, 1) == 1) {
    if (byte == '\n' && !line->empty() && line->back() == '\r') {
      line->pop_back();
      return true;
    }
    line->push_back(byte);
  }
  return false;
}

void write_all(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    // ASSERT_GT returns from this function alone, which is why it is void; the caller carries on
    // to its next read.
    ASSERT_GT(count, 0) << std::strerror(errno);
    written += size_t(count);
  }
}

}  // namespace

Received::~Received() {
  if (message != nullptr) g_object_unref(message);
}

bool Received::is_error() const {
  return message != nullptr &&
         g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_ERROR;
}

std::string Received::error_name() const {
  const char* name = message != nullptr ? g_dbus_message_get_error_name(message) : nullptr;
  return name != nullptr ? name : "";
}

FakeGlycin::FakeGlycin(const std::string& loader, bool dbus_fd_argument) {
  int ends[2], errors[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no socket pair: " << std::strerror(errno);
    return;
  }
  // Both ends are close-on-exec, so the loader does not inherit this one, and closing it in finish
  // gives the loader its end of file.
  socket_ = ends[0];
  loader_end_ = ends[1];
  errors_fd_ = errors[0];
  pid_ = fork();
  if (pid_ == 0) {
    // A descriptor made by dup2 does not inherit close-on-exec, so the copies survive the exec
    // while the originals close.
    dup2(errors[1], STDERR_FILENO);
    if (!dbus_fd_argument) {
      dup2(ends[1], STDIN_FILENO);
      execl(loader.c_str(), loader.c_str(), static_cast<char*>(nullptr));
    } else {
      const int nothing = open("/dev/null", O_RDONLY);
      dup2(nothing, STDIN_FILENO);
      if (ends[1] == 3) fcntl(3, F_SETFD, 0);  // dup2 onto itself keeps close-on-exec
      else dup2(ends[1], 3);
      execl(loader.c_str(), loader.c_str(), "--dbus-fd", "3", static_cast<char*>(nullptr));
    }
    // Reached when exec fails. _exit skips the exit handlers and buffered output copied from the
    // test process, and finish then reports 127.
    _exit(127);
  }
  // With the write end still open here, the read loop in finish would not come to an end of file.
  close(errors[1]);
}

// finish resets pid_, so a process already reaped is not waited for again. What is left in fds_
// was claimed by no message and is closed here.
FakeGlycin::~FakeGlycin() {
  if (pid_ > 0) finish();
  for (const int fd : fds_) close(fd);
  if (loader_end_ >= 0) close(loader_end_);
  if (errors_fd_ >= 0) close(errors_fd_);
}

bool FakeGlycin::authenticate() {
  // Starts at 1 so that a zero afterwards can come from the loader alone.
  char nul = 1;
  if (!wait_readable(socket_, 5000) || read(socket_, &nul, 1) != 1 || nul != 0) {
    ADD_FAILURE() << "the loader began without its nul byte";
    return false;
  }
  std::string line;
  // A prefix test, since the client may append a hex-encoded trace string to the mechanism.
  if (!read_line(socket_, &line) || line.rfind("AUTH ANONYMOUS", 0) != 0) {
    ADD_FAILURE() << "the loader asked for " << line;
    return false;
  }
  write_all(socket_, "OK 0123456789abcdef0123456789abcdef\r\n");
  if (!read_line(socket_, &line) || line != "NEGOTIATE_UNIX_FD") {
    ADD_FAILURE() << "the loader did not ask for file descriptors: " << line;
    return false;
  }
  write_all(socket_, "AGREE_UNIX_FD\r\n");
  if (!read_line(socket_, &line) || line != "BEGIN") {
    ADD_FAILURE() << "the loader did not begin: " << line;
    return false;
  }
  return true;
}

std::string FakeGlycin::blob_of(GDBusMessage* message, guint32 serial) {
  g_dbus_message_set_serial(message, serial);
  gsize size = 0;
  GError* error = nullptr;
  guchar* blob =
      g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_UNIX_FD_PASSING, &error);
  if (blob == nullptr) {
    ADD_FAILURE() << "no blob: " << error->message;
    g_error_free(error);
    return {};
  }
  std::string bytes(reinterpret_cast<char*>(blob), size);
  g_free(blob);
  return bytes;
}

// The list keeps ownership of the descriptors, so the message must outlive the send that passes
// them on.
std::vector<int> FakeGlycin::fds_of(GDBusMessage* message) {
  GUnixFDList* list = g_dbus_message_get_unix_fd_list(message);
  int count = 0;
  const int* fds = list != nullptr ? g_unix_fd_list_peek_fds(list, &count) : nullptr;
  return std::vector<int>(fds, fds + count);
}

// Ten bytes with a piece of 4 go out as 4, 4 and 2. Descriptors travel with the first byte, so
// empty `bytes` sends none, and `fds` may hold at most kMostFds, the room in `control`.
void FakeGlycin::send(const std::string& bytes, size_t piece, const std::vector<int>& fds) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const size_t size = piece == 0 ? bytes.size() - sent : std::min(piece, bytes.size() - sent);
    iovec vector = {const_cast<char*>(bytes.data() + sent), size};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostFds)];
    // Nothing has been sent yet after an interrupted first write, so the retry attaches the
    // descriptors again.
    if (sent == 0 && !fds.empty()) {
      header.msg_control = control;
      header.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
      cmsghdr* item = CMSG_FIRSTHDR(&header);
      item->cmsg_level = SOL_SOCKET;
      item->cmsg_type = SCM_RIGHTS;
      item->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
      std::memcpy(CMSG_DATA(item), fds.data(), sizeof(int) * fds.size());
    }
    const ssize_t written = sendmsg(socket_, &header, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the loader is gone; the test sees it so
    sent += size_t(written);
    // Each piece a read of its own at the loader's end.
    if (piece != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ssize_t receive_with_fds(int socket, size_t most, int flags, std::string* bytes,
                         std::vector<int>* fds) {
  std::string buffer(most, '\0');
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostFds)];
  iovec vector = {buffer.data(), buffer.size()};
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  const ssize_t got = recvmsg(socket, &header, MSG_CMSG_CLOEXEC | flags);
  if (got <= 0) return got;
  for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
    if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS) continue;
    // The length includes the header: for two descriptors it is CMSG_LEN(0) + 8, which gives 8 / 4
    // = 2.
    const size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(item) + i * sizeof(int), sizeof fd);
      fds->push_back(fd);
    }
  }
  bytes->append(buffer.data(), size_t(got));
  return got;
}

bool FakeGlycin::read_some(int wait_ms) {
  return wait_readable(socket_, wait_ms) &&
         receive_with_fds(socket_, size_t(1) << 14, 0, &bytes_, &fds_) > 0;
}

Received FakeGlycin::receive(int wait_ms) {
  Received received;
  for (;;) {
    // GLib needs the first 16 bytes to work out a message's full length. With 250 bytes buffered
    // and 100 needed, 150 stay for the next call; with 40 buffered, the loop reads on, and
    // `wait_ms` begins anew for each read.
    if (bytes_.size() >= 16) {
      GError* error = nullptr;
      const gssize needed =
          g_dbus_message_bytes_needed(reinterpret_cast<guchar*>(bytes_.data()), 16, &error);
      if (needed < 0) {
        ADD_FAILURE() << "the loader sent no D-Bus message: " << error->message;
        g_error_free(error);
        return received;
      }
      if (bytes_.size() >= size_t(needed)) {
        received.message = g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(bytes_.data()),
                                                        size_t(needed),
                                                        G_DBUS_CAPABILITY_FLAGS_UNIX_FD_PASSING,
                                                        &error);
        // Erased before the check, so a broken message is not parsed a second time.
        bytes_.erase(0, size_t(needed));
        if (received.message == nullptr) {
          ADD_FAILURE() << "the loader sent a broken message: " << error->message;
          g_error_free(error);
          return received;
        }
        const guint32 count = g_dbus_message_get_num_unix_fds(received.message);
        if (count > fds_.size()) {
          ADD_FAILURE() << "a message names " << count << " file descriptors, and "
                        << fds_.size() << " came";
          return received;
        }
        if (count > 0) {
          // Descriptors are matched by order of arrival: with {7, 8, 9} waiting and a count of 2,
          // the message gets 7 and 8. The list now owns them, so they must leave fds_ or they
          // would be closed twice.
          GUnixFDList* list = g_unix_fd_list_new_from_array(fds_.data(), int(count));
          fds_.erase(fds_.begin(), fds_.begin() + count);
          g_dbus_message_set_unix_fd_list(received.message, list);
          g_object_unref(list);
        }
        return received;
      }
    }
    if (!read_some(wait_ms)) return received;
  }
}

int FakeGlycin::finish(int wait_ms) {
  // Hanging up before the wait lets a loader that stops at end of file exit by itself.
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  if (pid_ <= 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  pid_t waited = 0;
  while ((waited = waitpid(pid_, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (waited == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    // Marks the kill, so that the status from the second waitpid is not decoded as an exit.
    status = -1;
  }
  pid_ = -1;
  char buffer[4096];
  ssize_t got;
  while ((got = read(errors_fd_, buffer, sizeof buffer)) > 0) errors_.append(buffer, size_t(got));
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

GDBusMessage* call(const char* path, const char* interface, const char* member, GVariant* body) {
  GDBusMessage* message = g_dbus_message_new_method_call(nullptr, path, interface, member);
  // Setting the body takes over a floating variant, so callers do not unref what they pass.
  if (body != nullptr) g_dbus_message_set_body(message, body);
  return message;
}

GDBusMessage* init_call(const char* path, int picture_fd) {
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
  GDBusMessage* message =
      call(path, "org.gnome.glycin.Loader", "Init",
           g_variant_new("((hsa{sv}))", gint32(0), "image/x-koru", &details));
  if (picture_fd >= 0) {
    GUnixFDList* list = g_unix_fd_list_new_from_array(&picture_fd, 1);  // takes it
    g_dbus_message_set_unix_fd_list(message, list);
    g_object_unref(list);
  }
  return message;
}

GDBusMessage* frame_call(const char* path, const char* interface, GVariant* request) {
  if (request == nullptr) {
    GVariantBuilder empty;
    g_variant_builder_init(&empty, G_VARIANT_TYPE_VARDICT);
    request = g_variant_builder_end(&empty);
  }
  // The @ inserts the finished variant as it is, taking its floating reference.
  return call(path, interface, "Frame", g_variant_new("(@a{sv})", request));
}

// Writing leaves the offset at the end, and a descriptor passed over a socket shares that offset,
// hence the seek back to the start. The caller owns the result, which init_call takes over.
int stream_of(const std::string& bytes) {
  const int memfd = memfd_create("picture", MFD_CLOEXEC);
  if (memfd < 0 || write(memfd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
      lseek(memfd, 0, SEEK_SET) != 0)
    ADD_FAILURE() << "no memfd for the picture";
  return memfd;
}

}  // namespace torvane
