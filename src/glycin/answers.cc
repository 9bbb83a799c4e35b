/*
 * Turns glycin's requests into answers: it reads a picture from a descriptor that was handed over,
 * then draws its pages one by one into shared memory. Init has to come first; it fills a Shown,
 * whose next_page moves on with each frame drawn. A failure in reading or drawing arrives as an
 * Outcome and leaves as a D-Bus error name with a message. The memfd of a frame travels beside the
 * reply's body, not in it.
 */
#include "answers.h"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace torvane::glycin {

namespace {

// glycin's MemoryFormat::R8g8b8: three bytes a pixel, red first.
constexpr guint32 kMemoryFormatRgb = 7;

const char* error_name(Failure failure) {
  switch (failure) {
    case Failure::kUnsupportedFormat:
      return kUnsupportedFormatError;
    case Failure::kOutOfMemory:
      return kOutOfMemoryError;
    case Failure::kNoMoreFrames:
      return kNoMoreFramesError;
    default:
      return kLoadingError;
  }
}

// The request's "scale" (the most width and height) and "loop_animation".
struct FrameRequest {
  guint32 most_width = 0, most_height = 0;
  bool loop = true;
};

// A key that is absent or of another type leaves its default: 0 by 0 for the scale, and looping.
FrameRequest request_of(GVariant* body) {
  FrameRequest request;
  GVariant* asked = g_variant_get_child_value(body, 0);
  GVariantDict dict;
  g_variant_dict_init(&dict, asked);
  GVariant* scale = g_variant_dict_lookup_value(&dict, "scale", G_VARIANT_TYPE("(uu)"));
  if (scale != nullptr) {
    g_variant_get(scale, "(uu)", &request.most_width, &request.most_height);
    g_variant_unref(scale);
  }
  gboolean loop = TRUE;
  if (g_variant_dict_lookup(&dict, "loop_animation", "b", &loop)) request.loop = loop;
  g_variant_dict_clear(&dict);
  g_variant_unref(asked);
  return request;
}

}  // namespace

Answer fail(const Outcome& outcome) { return fail(error_name(outcome.failure), outcome.message); }

std::string format_name(const torvane_info& info) {
  return "KORU, " + std::to_string(info.colours) + " colours, " + std::to_string(info.pages) +
         (info.pages == 1 ? " page" : " pages");
}

Answer load_from_init(Shown* shown, GVariant* body, GUnixFDList* fds) {
  if (shown->init_called) return fail(kInternalError, "Init was called twice");
  // Set before the work, so that an Init that fails also uses up the one try.
  shown->init_called = true;
  gint32 handle = -1;
  const char* mime_type = nullptr;
  g_variant_get(body, "((h&sa{sv}))", &handle, &mime_type, nullptr);
  GError* error = nullptr;
  // The handle is an index into the list, not a descriptor. The list gives out a duplicate, which
  // is why fd is closed below while the list keeps its own.
  const int fd = fds != nullptr ? g_unix_fd_list_get(fds, handle, &error) : -1;
  if (fd < 0) {
    const std::string message = std::string("no picture was handed over: ") +
                                (error != nullptr ? error->message : "no file descriptor");
    g_clear_error(&error);
    return fail(kInternalError, message);
  }
  const Outcome loaded = load_picture(fd, &shown->picture);
  close(fd);
  if (!loaded.ok()) return fail(loaded);
  shown->next_page = 1;
  return {};
}

Answer frame(Shown& shown, GVariant* body) {
  if (!shown.picture.loaded()) return fail(kInternalError, "Frame before Init");
  const FrameRequest request = request_of(body);
  int page = shown.next_page;
  // With 3 pages, next_page is 4 after the last: page 1 comes again, or NoMoreFrames where looping
  // is off.
  if (page > shown.picture.info().pages) {
    if (!request.loop) return fail(kNoMoreFramesError, "no page after the last");
    page = 1;
  }
  int longest_side = 0, width = 0, height = 0;
  const Outcome sized = frame_size(shown.picture, page, request.most_width, request.most_height,
                                   &longest_side, &width, &height);
  if (!sized.ok()) return fail(sized);

  // Rows are packed without padding: 100 by 50 pixels give a stride of 300 and a size of 15000
  // bytes.
  const size_t stride = size_t(width) * 3;
  const size_t size = stride * size_t(height);
  const int memfd = memfd_create("koru-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memfd < 0 || ftruncate(memfd, off_t(size)) != 0) {
    if (memfd >= 0) close(memfd);
    return fail(kOutOfMemoryError, "not enough memory for the image");
  }
  // MAP_SHARED puts the pixels into the memfd itself; with a private mapping the receiver would
  // find only zeros.
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
  if (pixels == MAP_FAILED) {
    close(memfd);
    return fail(kOutOfMemoryError, "not enough memory for the image");
  }
  const Outcome drawn =
      draw_page(shown.picture, page, longest_side, static_cast<unsigned char*>(pixels), stride);
  munmap(pixels, size);
  if (!drawn.ok()) {
    close(memfd);
    return fail(drawn);
  }
  // Reached only once the page is drawn, so a Frame that fails leaves next_page as it was.
  shown.next_page = page + 1;

  // The handle 0 in the body below is the memfd's index in this list.
  Answer answer;
  answer.fds = g_unix_fd_list_new_from_array(&memfd, 1);  // takes the fd
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
  // Which page this is, from 0, as glycin counts frames.
  g_variant_builder_add(&details, "{sv}", "n_frame", g_variant_new_uint64(guint64(page - 1)));
  // A delay of nothing: a page of a still picture, not a frame of an
  // animation.
  answer.body = g_variant_new("((uuuuh(tu)a{sv}))", guint32(width), guint32(height),
                              guint32(stride), kMemoryFormatRgb, gint32(0), guint64(0),
                              guint32(0), &details);
  return answer;
}

bool is_call(GDBusMessage* call, const char* path, const char* interface, const char* member,
             const char* signature) {
  // A call without arguments has no body and counts as "()". Since the signature must match
  // exactly, the handlers can unpack the body with fixed formats.
  GVariant* body = g_dbus_message_get_body(call);
  const char* body_signature = body != nullptr ? g_variant_get_type_string(body) : "()";
  return g_strcmp0(g_dbus_message_get_path(call), path) == 0 &&
         g_strcmp0(g_dbus_message_get_interface(call), interface) == 0 &&
         g_strcmp0(g_dbus_message_get_member(call), member) == 0 &&
         std::strcmp(body_signature, signature) == 0;
}

}  // namespace torvane::glycin
