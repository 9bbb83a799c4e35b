#pragma once

// A fake glycin for the loaders' tests: it starts a built loader as glycin
// does, with one end of a socket pair as its standard input, and plays the
// D-Bus server by hand, so that a test can send what glycin never sends:
// messages split at any byte or run together, calls at wrong paths, a
// message that names file descriptors it does not carry, serial 0.

#include <gio/gio.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace torvane {

// A message received from the loader, with the file descriptors it carries
// (owned by the message).
struct Received {
  GDBusMessage* message = nullptr;
  ~Received();
  Received() = default;
  Received(Received&& other) noexcept : message(other.message) { other.message = nullptr; }
  Received(const Received&) = delete;
  bool is_error() const;
  std::string error_name() const;
};

class FakeGlycin {
 public:
  // Starts `loader`, standard error captured, its end of the socket as
  // standard input (glycin 1) or as descriptor 3 named by `--dbus-fd 3`
  // (glycin 2).
  FakeGlycin(const std::string& loader, bool dbus_fd_argument);
  ~FakeGlycin();
  FakeGlycin(const FakeGlycin&) = delete;
  FakeGlycin& operator=(const FakeGlycin&) = delete;

  // The server's side of the authentication, as glycin's: ANONYMOUS, and
  // file descriptors agreed to. False, with a test failure, otherwise.
  bool authenticate();

  // `message` under `serial` as bytes; the file descriptors attached to it
  // go separately (fds_of).
  static std::string blob_of(GDBusMessage* message, guint32 serial);
  static std::vector<int> fds_of(GDBusMessage* message);

  // Writes `bytes`, `piece` bytes a write (0: at once), `fds` with the
  // first write.
  void send(const std::string& bytes, size_t piece = 0, const std::vector<int>& fds = {});

  // The next message from the loader; none (message null) where it closed
  // the connection or sent nothing within `wait_ms`.
  Received receive(int wait_ms = 5000);

  // The file descriptors received that no message named.
  size_t unclaimed_fds() const { return fds_.size(); }

  // Closes glycin's end and waits for the loader's exit status (-1: it
  // was killed, after `wait_ms` or by a signal).
  int finish(int wait_ms = 5000);
  const std::string& errors() const { return errors_; }

  // A second descriptor of the loader's own end of the socket, whose
  // flags (such as O_NONBLOCK) and buffer sizes are the loader's too.
  int loader_end() const { return loader_end_; }

 private:
  bool read_some(int wait_ms);

  pid_t pid_ = -1;
  int socket_ = -1;      // glycin's end
  int loader_end_ = -1;  // the loader's end, kept
  int errors_fd_ = -1;
  std::string errors_;
  std::string bytes_;
  std::vector<int> fds_;
};

// Method calls as glycin makes them, to be given a serial by blob_of.
GDBusMessage* init_call(const char* path, int picture_fd);
GDBusMessage* frame_call(const char* path, const char* interface, GVariant* request = nullptr);
GDBusMessage* call(const char* path, const char* interface, const char* member, GVariant* body);

// One recvmsg of at most `most` bytes from `socket` with `flags`, its bytes
// appended to `*bytes` and the descriptors that came with them to `*fds`;
// what recvmsg returned.
ssize_t receive_with_fds(int socket, size_t most, int flags, std::string* bytes,
                         std::vector<int>* fds);

// A descriptor from which the loader reads `bytes` to their end.
int stream_of(const std::string& bytes);

}  // namespace torvane
