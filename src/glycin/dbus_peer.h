#pragma once

// The loader's end of glycin's socket, shared by both loaders (protocols
// 1+ and 2+). glycin starts a loader in its sandbox with one end of a
// socket as its standard input and speaks D-Bus peer to peer over it:
// glycin is the server, the loader the client. The connection is done by
// hand over read, recvmsg and sendmsg, with GDBusMessage framing the
// messages: GIO's own sockets ask getsockname and getsockopt of the socket,
// which glycin 1's seccomp filter does not allow, and would end the loader.

#include <gio/gio.h>

#include <string>
#include <vector>

namespace torvane::glycin {

// The answer to a method call: its reply's body, or the error glycin shows.
struct Answer {
  GVariant* body = nullptr;    // floating, or nullptr for an error or an empty reply
  GUnixFDList* fds = nullptr;  // owned, passed along with the reply
  const char* error_name = nullptr;
  std::string message;
};

Answer fail(const char* error_name, std::string message);

class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // ANONYMOUS, the one mechanism glycin's end takes, and file descriptors
  // asked for, since Init hands one over and Frame hands one back.
  bool authenticate(std::string* why);

  // The next message, with the file descriptors it carries; nullptr where
  // the connection ended (`why` empty) or failed.
  GDBusMessage* receive(std::string* why);

  // Sends `message` under the next serial, never 0.
  bool send(GDBusMessage* message, std::string* why);

 private:
  bool receive_some(std::string* why);
  bool read_line(std::string* line, std::string* why);
  GDBusMessage* take_message(size_t size, std::string* why);
  bool send_bytes(const std::string& bytes, std::string* why, const int* fds = nullptr,
                  int count = 0);

  int fd_;
  std::string bytes_;     // read, and not yet a whole message
  std::vector<int> fds_;  // received, and not yet taken by a message
  guint32 serial_ = 0;
};

// Answers each method call that comes through `peer` with `answer`, until
// glycin closes the connection. Returns the process's exit status, having
// said on standard error why the connection failed, if it did.
template <typename AnswerCall>
int serve(Peer& peer, AnswerCall&& answer);

// The reply to `call` that `answer` makes.
GDBusMessage* reply_of(GDBusMessage* call, Answer& answer);

int end_of_service(const std::string& why);

template <typename AnswerCall>
int serve(Peer& peer, AnswerCall&& answer) {
  std::string why;
  if (!peer.authenticate(&why)) return end_of_service("no D-Bus connection to glycin: " + why);
  // Until glycin closes the connection; it also ends the loader's process
  // when the image is dropped.
  while (GDBusMessage* message = peer.receive(&why)) {
    bool sent = true;
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      Answer answered = answer(message);
      GDBusMessage* reply = reply_of(message, answered);
      sent = peer.send(reply, &why);
      g_object_unref(reply);
    }
    g_object_unref(message);
    if (!sent) break;
  }
  return end_of_service(why);
}

}  // namespace torvane::glycin
