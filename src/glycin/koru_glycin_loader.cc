// The glycin loader of KORU pictures for protocol 1+ (glycin 1, Debian
// 13), which GNOME's image viewer (Loupe) and everything else that loads
// images through glycin open .KRU files with. glycin starts it inside its
// sandbox (bubblewrap, a seccomp filter, a memory limit) for each picture
// and speaks D-Bus to it over its standard input (dbus_peer.h). The loader
// serves org.gnome.glycin.Loader at /org/gnome/glycin, as glycin's
// docs/1+/org.gnome.glycin.Loader.xml has it:
//
//   Init((h fd, s mime_type, a{sv} details)) -> (u width, u height, a{sv} details)
//   Frame(a{sv} request) -> the frame of answers.h
//
// Init hands over the picture as a stream, read as far as decides, and
// each Frame draws the next page into a memfd. The loader uses only what
// glycin 1's seccomp filter allows: the socket, the fd it is handed,
// memfds, memory, and the system call exit.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "answers.h"
#include "dbus_peer.h"

namespace torvane::glycin {

namespace {

constexpr char kObjectPath[] = "/org/gnome/glycin";
constexpr char kInterface[] = "org.gnome.glycin.Loader";

GVariant* image_details(const torvane_info& info) {
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&details, "{sv}", "format_name",
                        g_variant_new_string(format_name(info).c_str()));
  // The one key that glycin 1 requires: no rotation or mirroring was done.
  g_variant_builder_add(&details, "{sv}", "transformations_applied", g_variant_new_boolean(FALSE));
  return g_variant_builder_end(&details);
}

Answer answer_call(Shown& shown, GDBusMessage* call) {
  GVariant* body = g_dbus_message_get_body(call);
  return guarded([&] {
    if (is_call(call, kObjectPath, kInterface, "Init", "((hsa{sv}))")) {
      Answer answer = load_from_init(&shown, body, g_dbus_message_get_unix_fd_list(call));
      if (answer.error_name != nullptr) return answer;
      int width = 0, height = 0;
      torvane_page_size(shown.picture.picture(), 1, 0, &width, &height);
      answer.body = g_variant_new("((uu@a{sv}))", guint32(width), guint32(height),
                                  image_details(shown.picture.info()));
      return answer;
    }
    if (is_call(call, kObjectPath, kInterface, "Frame", "(a{sv})")) return frame(shown, body);
    return fail(kUnknownMethod, "no such method");
  });
}

}  // namespace

}  // namespace torvane::glycin

// glycin 1's seccomp filter allows the system call exit but not
// exit_group, which exit() and _exit() make: the loader, which runs no
// thread of its own, ends with the one allowed.
int main() {
  using namespace torvane::glycin;
  int status;
  {
    Peer glycin(STDIN_FILENO);
    Shown shown;
    status = serve(glycin, [&shown](GDBusMessage* call) { return answer_call(shown, call); });
  }
  std::fflush(nullptr);
  syscall(SYS_exit, status);
  return status;
}
