// The glycin loader of KORU pictures, which GNOME's image viewer (Loupe)
// and everything else that loads images through glycin open .KRU files
// with. glycin starts it inside its sandbox (bubblewrap, a seccomp filter,
// a memory limit) for each picture, with one end of a socket as its
// standard input, and speaks D-Bus peer to peer over it: glycin is the
// server, the loader the client, and the loader serves the interface
// org.gnome.glycin.Loader of protocol 1+ at /org/gnome/glycin, as glycin's
// docs/1+/org.gnome.glycin.Loader.xml has it:
//
//   Init((h fd, s mime_type, a{sv} details)) -> (u width, u height, a{sv} details)
//   Frame(a{sv} request) -> (u width, u height, u stride, u memory_format,
//                            h texture, (tu) delay, a{sv} details)
//
// Init hands over the picture as a stream, which is read to its end, and
// Frame draws page 1 into a memfd (shown_page.h, which also the fuzzer
// drives). The loader uses only what the sandbox allows: the socket, the
// fd it is handed, memfds and memory.

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <torvane/torvane.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "shown_page.h"

namespace torvane {

namespace {

constexpr char kObjectPath[] = "/org/gnome/glycin";
constexpr char kInterface[] = "org.gnome.glycin.Loader";

// glycin's errors of a loader (its RemoteError), which it words for the viewer.
constexpr char kLoadingError[] = "org.gnome.glycin.Error.LoadingError";
constexpr char kInternalError[] = "org.gnome.glycin.Error.InternalLoaderError";
constexpr char kUnsupportedFormat[] = "org.gnome.glycin.Error.UnsupportedImageFormat";
constexpr char kOutOfMemory[] = "org.gnome.glycin.Error.OutOfMemory";

// glycin's MemoryFormat::R8g8b8: three bytes a pixel, red first.
constexpr guint32 kMemoryFormatRgb = 7;

struct Loader {
  // Set by Init once page 1 can be drawn.
  glycin::ShownPage shown;
};

// The answer to a call: its reply, or the error glycin shows.
struct Answer {
  GVariant* body = nullptr;      // floating, or nullptr for an error
  GUnixFDList* fds = nullptr;    // owned, passed along with the reply
  const char* error_name = nullptr;
  std::string message;
};

Answer fail(const char* error_name, std::string message) {
  Answer answer;
  answer.error_name = error_name;
  answer.message = std::move(message);
  return answer;
}

const char* error_name(glycin::Failure failure) {
  switch (failure) {
    case glycin::Failure::kUnsupportedFormat:
      return kUnsupportedFormat;
    case glycin::Failure::kOutOfMemory:
      return kOutOfMemory;
    default:
      return kLoadingError;
  }
}

Answer fail(const glycin::Outcome& outcome) {
  return fail(error_name(outcome.failure), outcome.message);
}

GVariant* image_details(const torvane_info& info) {
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
  const std::string format = "KORU, " + std::to_string(info.colours) + " colours, " +
                             std::to_string(info.pages) + (info.pages == 1 ? " page" : " pages");
  g_variant_builder_add(&details, "{sv}", "format_name", g_variant_new_string(format.c_str()));
  // The one key that glycin requires: no rotation or mirroring was done.
  g_variant_builder_add(&details, "{sv}", "transformations_applied", g_variant_new_boolean(FALSE));
  return g_variant_builder_end(&details);
}

Answer init(Loader& loader, GVariant* parameters, GUnixFDList* fds) {
  if (loader.shown.picture != nullptr) return fail(kInternalError, "Init was called twice");
  gint32 handle = -1;
  const char* mime_type = nullptr;
  g_variant_get(parameters, "((h&sa{sv}))", &handle, &mime_type, nullptr);
  GError* error = nullptr;
  const int fd = fds != nullptr ? g_unix_fd_list_get(fds, handle, &error) : -1;
  if (fd < 0) {
    const std::string message =
        std::string("no picture was handed over: ") + (error ? error->message : "no file descriptor");
    g_clear_error(&error);
    return fail(kInternalError, message);
  }

  glycin::ShownPage shown;
  const glycin::Outcome loaded = glycin::load_shown_page(fd, &shown);
  close(fd);
  if (!loaded.ok()) return fail(loaded);

  loader.shown = shown;
  Answer answer;
  answer.body = g_variant_new("((uu@a{sv}))", guint32(shown.width), guint32(shown.height),
                              image_details(shown.info));
  return answer;
}

Answer frame(Loader& loader) {
  const glycin::ShownPage& shown = loader.shown;
  if (shown.picture == nullptr) return fail(kInternalError, "Frame before Init");
  // The request's scale and clip are hints; the whole page is drawn, at
  // full size, and glycin scales it where it must.
  const size_t stride = size_t(shown.width) * 3;
  const size_t size = stride * size_t(shown.height);
  const int memfd = memfd_create("koru-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memfd < 0 || ftruncate(memfd, off_t(size)) != 0) {
    if (memfd >= 0) close(memfd);
    return fail(kOutOfMemory, "not enough memory for the image");
  }
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
  if (pixels == MAP_FAILED) {
    close(memfd);
    return fail(kOutOfMemory, "not enough memory for the image");
  }
  const glycin::Outcome drawn =
      glycin::draw_shown_page(shown, static_cast<unsigned char*>(pixels), stride);
  munmap(pixels, size);
  if (!drawn.ok()) {
    close(memfd);
    return fail(drawn);
  }

  Answer answer;
  answer.fds = g_unix_fd_list_new_from_array(&memfd, 1);  // takes the fd
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
  // A delay of nothing: a still image, not one frame of an animation.
  answer.body = g_variant_new("((uuuuh(tu)a{sv}))", guint32(shown.width), guint32(shown.height),
                              guint32(stride), kMemoryFormatRgb, gint32(0), guint64(0),
                              guint32(0), &details);
  return answer;
}

// A call of glycin's, answered; no exception leaves it, the messages being
// made in C++.
Answer answer_call(Loader& loader, GDBusMessage* call) {
  const char* interface = g_dbus_message_get_interface(call);
  const char* member = g_dbus_message_get_member(call);
  GVariant* body = g_dbus_message_get_body(call);
  const char* signature = body != nullptr ? g_variant_get_type_string(body) : "()";
  if (interface == nullptr || std::strcmp(interface, kInterface) != 0 || member == nullptr ||
      g_strcmp0(g_dbus_message_get_path(call), kObjectPath) != 0)
    return fail("org.freedesktop.DBus.Error.UnknownMethod", "no such method");
  try {
    if (std::strcmp(member, "Init") == 0 && std::strcmp(signature, "((hsa{sv}))") == 0)
      return init(loader, body, g_dbus_message_get_unix_fd_list(call));
    if (std::strcmp(member, "Frame") == 0 && std::strcmp(signature, "(a{sv})") == 0)
      return frame(loader);
    return fail("org.freedesktop.DBus.Error.UnknownMethod",
                std::string("no method ") + member + " taking " + signature);
  } catch (const std::bad_alloc&) {
    return fail(kOutOfMemory, "not enough memory to load the picture");
  } catch (const std::exception& exception) {
    return fail(kInternalError, exception.what());
  }
}

// The loader's end of glycin's socket. The D-Bus connection is done by hand
// over read, recvmsg and sendmsg, with GDBusMessage framing the messages:
// GIO's own sockets ask getsockname and getsockopt of the socket, which
// glycin's seccomp filter does not allow, and would end the loader.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  ~Peer() {
    for (const int fd : fds_) close(fd);
  }

  // ANONYMOUS, the one mechanism glycin's end takes, and file descriptors
  // asked for, since Init hands one over and Frame hands one back.
  bool authenticate(std::string* why) {
    // A nul byte first, then the trace of ANONYMOUS: "torvane" in hex.
    if (!send_bytes(std::string("\0AUTH ANONYMOUS 746f7276616e65\r\n", 32), why)) return false;
    std::string line;
    if (!read_line(&line, why)) return false;
    if (line == "DATA" && (!send_bytes("DATA\r\n", why) || !read_line(&line, why))) return false;
    if (line.rfind("OK ", 0) != 0) return refused("AUTH", line, why);
    if (!send_bytes("NEGOTIATE_UNIX_FD\r\n", why) || !read_line(&line, why)) return false;
    if (line != "AGREE_UNIX_FD") return refused("NEGOTIATE_UNIX_FD", line, why);
    return send_bytes("BEGIN\r\n", why);
  }

  // The next message, with the file descriptors it carries; nullptr where
  // the connection ended (`why` empty) or failed.
  GDBusMessage* receive(std::string* why) {
    why->clear();
    for (;;) {
      if (bytes_.size() >= 16) {
        GError* error = nullptr;
        const gssize needed = g_dbus_message_bytes_needed(
            reinterpret_cast<guchar*>(bytes_.data()), 16, &error);
        if (needed < 0) return failed(error, why);
        if (bytes_.size() >= size_t(needed)) return take_message(size_t(needed), why);
      }
      if (!receive_some(why)) return nullptr;
    }
  }

  bool send(GDBusMessage* message, std::string* why) {
    g_dbus_message_set_serial(message, ++serial_);
    GError* error = nullptr;
    gsize size = 0;
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_UNIX_FD_PASSING,
                                          &error);
    if (blob == nullptr) return failed(error, why) != nullptr;
    GUnixFDList* fds = g_dbus_message_get_unix_fd_list(message);
    int count = 0;
    const int* passed = fds != nullptr ? g_unix_fd_list_peek_fds(fds, &count) : nullptr;
    const bool sent = send_bytes(std::string(reinterpret_cast<char*>(blob), size), why, passed, count);
    g_free(blob);
    return sent;
  }

 private:
  static bool refused(const char* command, const std::string& line, std::string* why) {
    *why = std::string("glycin refused ") + command + ": " + line;
    return false;
  }
  static GDBusMessage* failed(GError* error, std::string* why) {
    *why = error->message;
    g_error_free(error);
    return nullptr;
  }

  // Reads what has come, keeping the file descriptors that came with it.
  bool receive_some(std::string* why) {
    char buffer[1 << 14];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
    iovec vector = {buffer, sizeof buffer};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do got = recvmsg(fd_, &header, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
      *why = std::string("reading from glycin: ") + std::strerror(errno);
      return false;
    }
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
      if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS) continue;
      const size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(item) + i * sizeof(int), sizeof fd);
        fds_.push_back(fd);
      }
    }
    if (got == 0) return false;  // glycin closed the connection
    bytes_.append(buffer, size_t(got));
    return true;
  }

  // The authentication's lines come one at a time, each answering ours,
  // so nothing past the line is read.
  bool read_line(std::string* line, std::string* why) {
    line->clear();
    char byte;
    while (line->size() < 4096) {
      const ssize_t got = read(fd_, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        *why = got == 0 ? "glycin closed the connection" : std::strerror(errno);
        return false;
      }
      if (byte == '\n' && !line->empty() && line->back() == '\r') {
        line->pop_back();
        return true;
      }
      line->push_back(byte);
    }
    *why = "glycin's answer is too long";
    return false;
  }

  GDBusMessage* take_message(size_t size, std::string* why) {
    GError* error = nullptr;
    GDBusMessage* message =
        g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(bytes_.data()), size,
                                     G_DBUS_CAPABILITY_FLAGS_UNIX_FD_PASSING, &error);
    bytes_.erase(0, size);
    if (message == nullptr) return failed(error, why);
    const guint32 count = g_dbus_message_get_num_unix_fds(message);
    if (count > fds_.size()) {
      g_object_unref(message);
      *why = "a message without the file descriptors it names";
      return nullptr;
    }
    if (count > 0) {
      // Takes the descriptors.
      GUnixFDList* fds = g_unix_fd_list_new_from_array(fds_.data(), int(count));
      fds_.erase(fds_.begin(), fds_.begin() + count);
      g_dbus_message_set_unix_fd_list(message, fds);
      g_object_unref(fds);
    }
    return message;
  }

  bool send_bytes(const std::string& bytes, std::string* why, const int* fds = nullptr,
                  int count = 0) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
    if (count > 16) {
      *why = "too many file descriptors for one message";
      return false;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
      iovec vector = {const_cast<char*>(bytes.data() + sent), bytes.size() - sent};
      msghdr header{};
      header.msg_iov = &vector;
      header.msg_iovlen = 1;
      if (count > 0 && sent == 0) {
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(count));
        cmsghdr* item = CMSG_FIRSTHDR(&header);
        item->cmsg_level = SOL_SOCKET;
        item->cmsg_type = SCM_RIGHTS;
        item->cmsg_len = CMSG_LEN(sizeof(int) * size_t(count));
        std::memcpy(CMSG_DATA(item), fds, sizeof(int) * size_t(count));
      }
      const ssize_t written = sendmsg(fd_, &header, MSG_NOSIGNAL);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) {
        *why = std::string("writing to glycin: ") + std::strerror(errno);
        return false;
      }
      sent += size_t(written);
    }
    return true;
  }

  int fd_;
  std::string bytes_;     // read, and not yet a whole message
  std::vector<int> fds_;  // received, and not yet taken by a message
  guint32 serial_ = 0;
};

int run() {
  // glycin's socket, on standard input; it may be non-blocking, and the
  // loader has nothing to do while it waits.
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  if (flags != -1 && (flags & O_NONBLOCK) != 0) fcntl(STDIN_FILENO, F_SETFL, flags & ~O_NONBLOCK);
  Peer glycin(STDIN_FILENO);
  std::string why;
  if (!glycin.authenticate(&why)) {
    std::fprintf(stderr, "torvane-glycin-loader: no D-Bus connection to glycin: %s\n", why.c_str());
    return 1;
  }
  Loader loader;
  // Until glycin closes the connection; it also ends the loader's process
  // when the image is dropped.
  while (GDBusMessage* message = glycin.receive(&why)) {
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      Answer answer = answer_call(loader, message);
      GDBusMessage* reply =
          answer.error_name != nullptr
              ? g_dbus_message_new_method_error_literal(message, answer.error_name,
                                                        answer.message.c_str())
              : g_dbus_message_new_method_reply(message);
      if (answer.body != nullptr) g_dbus_message_set_body(reply, answer.body);
      if (answer.fds != nullptr) {
        g_dbus_message_set_unix_fd_list(reply, answer.fds);
        g_object_unref(answer.fds);
      }
      const bool sent = glycin.send(reply, &why);
      g_object_unref(reply);
      if (!sent) {
        g_object_unref(message);
        break;
      }
    }
    g_object_unref(message);
  }
  torvane_close(loader.shown.picture);
  if (!why.empty()) {
    std::fprintf(stderr, "torvane-glycin-loader: %s\n", why.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

}  // namespace torvane

// glycin's seccomp filter allows the system call exit but not exit_group,
// which exit() and _exit() make: the loader, which runs no thread of its
// own, ends with the one allowed.
int main() {
  const int status = torvane::run();
  std::fflush(nullptr);
  syscall(SYS_exit, status);
  return status;
}
