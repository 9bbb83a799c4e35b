// The glycin loader of KORU pictures for protocol 2+ (glycin 2, the
// Debian release after 13), beside the 1+ one and over the same transport
// (dbus_peer.h) and frames (answers.h). glycin 2 asks its loaders for
// org.gnome.glycin.Loader at /org/gnome/glycin, as glycin's
// docs/2+/org.gnome.glycin.Loader.xml has it:
//
//   Init((h fd, s mime_type, a{sv} details)) -> (o image, a{sv} details)
//
// and then for frames of the image on an org.gnome.glycin.Image object at
// the path Init returned:
//
//   Frame(a{sv} request) -> the frame of answers.h
//   Done()               -> ()   the image is dropped
//
// Init's details must hold the image's "width", "height" and
// "transformation_ignore_exif". glycin 2 keeps a loader's process for
// further pictures of its type, so each Init makes an image of its own, at
// /org/gnome/glycin/image/N, until its Done.
// glycin 2 names its end of the socket as `--dbus-fd N`, where glycin 1
// handed it over as standard input.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "answers.h"
#include "dbus_peer.h"

namespace torvane::glycin {

namespace {

constexpr char kLoaderPath[] = "/org/gnome/glycin";
constexpr char kLoaderInterface[] = "org.gnome.glycin.Loader";
constexpr char kImagePathPrefix[] = "/org/gnome/glycin/image/";
constexpr char kImageInterface[] = "org.gnome.glycin.Image";

GVariant* image_details(const torvane_info& info, int width, int height) {
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&details, "{sv}", "width", g_variant_new_uint32(guint32(width)));
  g_variant_builder_add(&details, "{sv}", "height", g_variant_new_uint32(guint32(height)));
  g_variant_builder_add(&details, "{sv}", "info_format_name",
                        g_variant_new_string(format_name(info).c_str()));
  // A KORU picture has no Exif to turn it by.
  g_variant_builder_add(&details, "{sv}", "transformation_ignore_exif",
                        g_variant_new_boolean(TRUE));
  return g_variant_builder_end(&details);
}

struct Loader {
  std::map<std::string, std::unique_ptr<Shown>> images;  // by path, until Done
  unsigned next_image = 1;
};

Answer answer_call(Loader& loader, GDBusMessage* call) {
  GVariant* body = g_dbus_message_get_body(call);
  return guarded([&] {
    if (is_call(call, kLoaderPath, kLoaderInterface, "Init", "((hsa{sv}))")) {
      auto shown = std::make_unique<Shown>();
      Answer answer = load_from_init(shown.get(), body, g_dbus_message_get_unix_fd_list(call));
      if (answer.error_name != nullptr) return answer;
      int width = 0, height = 0;
      torvane_page_size(shown->picture.picture(), 1, 0, &width, &height);
      const std::string path = kImagePathPrefix + std::to_string(loader.next_image++);
      answer.body = g_variant_new("((o@a{sv}))", path.c_str(),
                                  image_details(shown->picture.info(), width, height));
      loader.images[path] = std::move(shown);
      return answer;
    }
    const char* path = g_dbus_message_get_path(call);
    const auto image = loader.images.find(path != nullptr ? path : "");
    if (image != loader.images.end()) {
      if (is_call(call, path, kImageInterface, "Frame", "(a{sv})"))
        return frame(*image->second, body);
      if (is_call(call, path, kImageInterface, "Done", "()")) {
        loader.images.erase(image);
        return Answer{};
      }
    }
    return fail(kUnknownMethod, "no such method");
  });
}

// The socket that `--dbus-fd N` names, or standard input without it; -1
// for arguments that are not that.
int dbus_fd_of(int argc, char** argv) {
  if (argc == 1) return STDIN_FILENO;
  if (argc != 3 || std::strcmp(argv[1], "--dbus-fd") != 0) return -1;
  char* end = nullptr;
  const long fd = std::strtol(argv[2], &end, 10);
  return end != argv[2] && *end == '\0' && fd >= 0 && fd <= 1 << 20 ? int(fd) : -1;
}

}  // namespace

}  // namespace torvane::glycin

// As the 1+ loader ends: with the system call exit alone, which every
// glycin's seccomp filter allows.
int main(int argc, char** argv) {
  using namespace torvane::glycin;
  const int dbus_fd = dbus_fd_of(argc, argv);
  if (dbus_fd < 0) {
    std::fprintf(stderr, "usage: %s [--dbus-fd FD]  (glycin starts it)\n", argv[0]);
    std::fflush(nullptr);
    syscall(SYS_exit, 2);
  }
  int status;
  {
    Peer glycin(dbus_fd);
    Loader loader;
    status = serve(glycin, [&loader](GDBusMessage* call) { return answer_call(loader, call); });
  }
  std::fflush(nullptr);
  syscall(SYS_exit, status);
  return status;
}
