/*
 * Speaks the client's side of D-Bus over a socket it is given: a handshake in text lines, then
 * binary messages in both directions. Bytes and file descriptors arrive together but are queued
 * apart, in bytes_ and fds_, until a message is whole and takes its share of each from the front.
 * The handshake has to finish before the first receive or send, as the two read the same socket in
 * different ways. Failures come back as false or nullptr with the reason in `why`; a connection
 * closed between messages leaves `why` empty.
 */
#include "dbus_peer.h"

#include <gio/gunixfdlist.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace torvane::glycin {

namespace {

// The most file descriptors one message of glycin's carries, or the
// loader's: Init's stream, Frame's memfd.
constexpr int kMostFds = 16;
// A D-Bus message's fixed header: its length, and the fields' length, lie
// in these first bytes (g_dbus_message_bytes_needed).
constexpr size_t kFixedHeaderBytes = 16;

// The result is false in every case, so that a caller can return it directly.
bool refused(const char* command, const std::string& line, std::string* why) {
  *why = std::string("glycin refused ") + command + ": " + line;
  return false;
}

// Frees `error` once its text is copied; the nullptr is for the caller to return.
GDBusMessage* failed(GError* error, std::string* why) {
  *why = error->message;
  g_error_free(error);
  return nullptr;
}

// glycin hands over its end non-blocking; the loader has nothing else to
// do while it waits, so a call that would block waits for the socket.
bool wait_for(int fd, short events) {
  pollfd ready = {fd, events, 0};
  int count;
  // No timeout: it waits as long as the other side takes. A hang-up or a socket error also counts
  // as ready, and the caller's next read or write then reports it.
  do count = poll(&ready, 1, -1);
  while (count < 0 && errno == EINTR);
  return count > 0;
}

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

// The Answer keeps the pointer `error_name` without copying the text, so the name must live until
// the reply is built.
Answer fail(const char* error_name, std::string message) {
  Answer answer;
  answer.error_name = error_name;
  answer.message = std::move(message);
  return answer;
}

// Closes the descriptors that no message took. The socket fd_ is left open, as the Peer does not
// own it.
Peer::~Peer() {
  for (const int fd : fds_) close(fd);
}

// The first string is given its length, 32, because its leading nul would otherwise end it at
// once: 1 for the nul, 15 for "AUTH ANONYMOUS ", 14 hex digits and 2 for the line's end.
bool Peer::authenticate(std::string* why) {
  // A nul byte first, then the trace of ANONYMOUS: "torvane" in hex.
  if (!send_bytes(std::string("\0AUTH ANONYMOUS 746f7276616e65\r\n", 32), why)) return false;
  std::string line;
  if (!read_line(&line, why)) return false;
  // A server may ask for more data before it decides; an empty DATA answers that, and the next
  // line is the verdict.
  if (line == "DATA" && (!send_bytes("DATA\r\n", why) || !read_line(&line, why))) return false;
  if (line.rfind("OK ", 0) != 0) return refused("AUTH", line, why);
  if (!send_bytes("NEGOTIATE_UNIX_FD\r\n", why) || !read_line(&line, why)) return false;
  if (line != "AGREE_UNIX_FD") return refused("NEGOTIATE_UNIX_FD", line, why);
  // BEGIN gets no answer line: whatever comes after it is messages.
  return send_bytes("BEGIN\r\n", why);
}

GDBusMessage* Peer::receive(std::string* why) {
  // Cleared so that an empty `why` beside a nullptr can mean only a closed connection.
  why->clear();
  for (;;) {
    // What is held is tried before the socket is read, since one read may bring several messages
    // and waiting for more could then block for good. If 200 bytes are needed, 150 held lead to
    // another read, while 230 give a message and leave 30 for the next call.
    if (bytes_.size() >= kFixedHeaderBytes) {
      GError* error = nullptr;
      const gssize needed = g_dbus_message_bytes_needed(
          reinterpret_cast<guchar*>(bytes_.data()), kFixedHeaderBytes, &error);
      if (needed < 0) return failed(error, why);
      if (bytes_.size() >= size_t(needed)) return take_message(size_t(needed), why);
    }
    if (!receive_some(why)) return nullptr;
  }
}

bool Peer::send(GDBusMessage* message, std::string* why) {
  g_dbus_message_set_serial(message, ++serial_);
  GError* error = nullptr;
  gsize size = 0;
  guchar* blob =
      g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_UNIX_FD_PASSING, &error);
  // failed() returns nullptr, so this is false, with `why` set.
  if (blob == nullptr) return failed(error, why) != nullptr;
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(message);
  int count = 0;
  // Peeked, not taken: the message's list still owns the descriptors and closes its own after the
  // send.
  const int* passed = fds != nullptr ? g_unix_fd_list_peek_fds(fds, &count) : nullptr;
  const bool sent =
      send_bytes(std::string(reinterpret_cast<char*>(blob), size), why, passed, count);
  g_free(blob);
  return sent;
}

// Reads what has come, keeping the file descriptors that came with it.
bool Peer::receive_some(std::string* why) {
  char buffer[1 << 14];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostFds)];
  iovec vector = {buffer, sizeof buffer};
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got;
  for (;;) {
    got = recvmsg(fd_, &header, MSG_CMSG_CLOEXEC);
    // Leaves the loop on data, on the end of the stream or on a real error; an interrupted call,
    // or a blocked one once the socket is ready, is tried again.
    if (got >= 0 || (errno != EINTR && !(would_block(errno) && wait_for(fd_, POLLIN)))) break;
  }
  if (got < 0) {
    *why = std::string("reading from glycin: ") + std::strerror(errno);
    return false;
  }
  // Descriptors are stored before the checks below, so that the destructor closes them even where
  // this read fails.
  for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
    if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS) continue;
    // The length counts the header too: with 2 descriptors, 8 bytes remain after it, which gives
    // 2.
    const size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(item) + i * sizeof(int), sizeof fd);
      fds_.push_back(fd);
    }
  }
  // The kernel dropped some descriptors here, and later messages would be paired with the wrong
  // ones.
  if ((header.msg_flags & MSG_CTRUNC) != 0) {
    *why = "glycin sent more file descriptors at once than a message carries";
    return false;
  }
  if (got == 0) return false;  // glycin closed the connection
  bytes_.append(buffer, size_t(got));
  return true;
}

// The authentication's lines come one at a time, each answering ours,
// so nothing past the line is read.
bool Peer::read_line(std::string* line, std::string* why) {
  line->clear();
  char byte;
  while (line->size() < 4096) {
    const ssize_t got = read(fd_, &byte, 1);
    if (got < 0 && (errno == EINTR || (would_block(errno) && wait_for(fd_, POLLIN)))) continue;
    if (got <= 0) {
      *why = got == 0 ? "glycin closed the connection" : std::strerror(errno);
      return false;
    }
    // The carriage return was stored on the round before, so it is taken off here; a newline
    // without one stays part of the line.
    if (byte == '\n' && !line->empty() && line->back() == '\r') {
      line->pop_back();
      return true;
    }
    line->push_back(byte);
  }
  *why = "glycin's answer is too long";
  return false;
}

GDBusMessage* Peer::take_message(size_t size, std::string* why) {
  GError* error = nullptr;
  GDBusMessage* message =
      g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(bytes_.data()), size,
                                   G_DBUS_CAPABILITY_FLAGS_UNIX_FD_PASSING, &error);
  // Removed before the result is checked, so a message that cannot be parsed is consumed as well.
  bytes_.erase(0, size);
  if (message == nullptr) return failed(error, why);
  // No message has serial 0, and a reply to one could name no call.
  if (g_dbus_message_get_serial(message) == 0) {
    g_object_unref(message);
    *why = "a message of serial 0";
    return nullptr;
  }
  const guint32 count = g_dbus_message_get_num_unix_fds(message);
  if (count > fds_.size()) {
    g_object_unref(message);
    *why = "a message without the file descriptors it names";
    return nullptr;
  }
  if (count > 0) {
    // Takes the descriptors.
    GUnixFDList* fds = g_unix_fd_list_new_from_array(fds_.data(), int(count));
    // The list owns these now; left in fds_, they would be closed a second time by the destructor.
    fds_.erase(fds_.begin(), fds_.begin() + count);
    g_dbus_message_set_unix_fd_list(message, fds);
    g_object_unref(fds);
  }
  return message;
}

bool Peer::send_bytes(const std::string& bytes, std::string* why, const int* fds, int count) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostFds)];
  if (count > kMostFds) {
    *why = "too many file descriptors for one message";
    return false;
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    iovec vector = {const_cast<char*>(bytes.data() + sent), bytes.size() - sent};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    // The descriptors go with the message's first byte only: a write
    // that took part of it must not send them again with the rest.
    if (count > 0 && sent == 0) {
      header.msg_control = control;
      header.msg_controllen = CMSG_SPACE(sizeof(int) * size_t(count));
      cmsghdr* item = CMSG_FIRSTHDR(&header);
      item->cmsg_level = SOL_SOCKET;
      item->cmsg_type = SCM_RIGHTS;
      item->cmsg_len = CMSG_LEN(sizeof(int) * size_t(count));
      std::memcpy(CMSG_DATA(item), fds, sizeof(int) * size_t(count));
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error to report, where SIGPIPE
    // would end the process.
    const ssize_t written = sendmsg(fd_, &header, MSG_NOSIGNAL);
    if (written < 0 && (errno == EINTR || (would_block(errno) && wait_for(fd_, POLLOUT))))
      continue;
    if (written < 0) {
      *why = std::string("writing to glycin: ") + std::strerror(errno);
      return false;
    }
    // A short write goes round again from here: 300 of 1000 bytes sent leave 700, without the
    // descriptors.
    sent += size_t(written);
  }
  return true;
}

GDBusMessage* reply_of(GDBusMessage* call, Answer& answer) {
  GDBusMessage* reply =
      answer.error_name != nullptr
          ? g_dbus_message_new_method_error_literal(call, answer.error_name, answer.message.c_str())
          : g_dbus_message_new_method_reply(call);
  // The reply takes over the floating body, so it is not released here.
  if (answer.body != nullptr) g_dbus_message_set_body(reply, answer.body);
  if (answer.fds != nullptr) {
    g_dbus_message_set_unix_fd_list(reply, answer.fds);
    // The reply holds a reference of its own, so the Answer's is dropped and its pointer cleared.
    g_object_unref(answer.fds);
    answer.fds = nullptr;
  }
  return reply;
}

int end_of_service(const std::string& why) {
  if (why.empty()) return 0;
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
  return 1;
}

}  // namespace torvane::glycin
