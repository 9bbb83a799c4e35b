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
// "transformation_ignore_exif". One loader process serves one picture.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "answers.h"
#include "dbus_peer.h"

namespace torvane::glycin {

namespace {

constexpr char kLoaderPath[] = "/org/gnome/glycin";
constexpr char kLoaderInterface[] = "org.gnome.glycin.Loader";
constexpr char kImagePath[] = "/org/gnome/glycin/image/0";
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
  Shown shown;
  bool done = false;  // Done was called: the image is gone
};

Answer answer_call(Loader& loader, GDBusMessage* call) {
  GVariant* body = g_dbus_message_get_body(call);
  return guarded([&] {
    if (is_call(call, kLoaderPath, kLoaderInterface, "Init", "((hsa{sv}))")) {
      Answer answer = load_from_init(&loader.shown, body, g_dbus_message_get_unix_fd_list(call));
      if (answer.error_name != nullptr) return answer;
      int width = 0, height = 0;
      torvane_page_size(loader.shown.picture.picture(), 1, 0, &width, &height);
      answer.body = g_variant_new("((o@a{sv}))", kImagePath,
                                  image_details(loader.shown.picture.info(), width, height));
      return answer;
    }
    const bool image_there = loader.shown.picture.loaded() && !loader.done;
    if (image_there && is_call(call, kImagePath, kImageInterface, "Frame", "(a{sv})"))
      return frame(loader.shown, body);
    if (image_there && is_call(call, kImagePath, kImageInterface, "Done", "()")) {
      loader.done = true;
      loader.shown.picture.clear();
      return Answer{};
    }
    return fail(kUnknownMethod, "no such method");
  });
}

}  // namespace

}  // namespace torvane::glycin

// As the 1+ loader ends: with the system call exit alone, which every
// glycin's seccomp filter allows.
int main() {
  using namespace torvane::glycin;
  int status;
  {
    Peer glycin(STDIN_FILENO);
    Loader loader;
    status = serve(glycin, [&loader](GDBusMessage* call) { return answer_call(loader, call); });
  }
  std::fflush(nullptr);
  syscall(SYS_exit, status);
  return status;
}
