#pragma once

// The answers that both loaders (protocols 1+ and 2+) give to glycin's
// calls, over the transport of dbus_peer.h and the reading and drawing of
// loaded_picture.h. The two protocols differ only in where the image is
// asked for and what Init returns; a frame is the same in both:
//
//   Frame(a{sv} request) -> (u width, u height, u stride, u memory_format,
//                            h texture, (tu) delay, a{sv} details)
//
// Each Frame gives the next page, as glycin's next frame, and page 1 again
// after the last where the request's "loop_animation" (true by default)
// asks; else glycin's NoMoreFrames. A request's "scale", the most width
// and height, is drawn scaled down by the library's area averaging.

#include <gio/gio.h>

#include <exception>
#include <new>
#include <string>

#include "dbus_peer.h"
#include "loaded_picture.h"

namespace torvane::glycin {

// glycin's errors of a loader (its RemoteError), which it words for the viewer.
inline constexpr char kLoadingError[] = "org.gnome.glycin.Error.LoadingError";
inline constexpr char kInternalError[] = "org.gnome.glycin.Error.InternalLoaderError";
inline constexpr char kUnsupportedFormatError[] = "org.gnome.glycin.Error.UnsupportedImageFormat";
inline constexpr char kOutOfMemoryError[] = "org.gnome.glycin.Error.OutOfMemory";
inline constexpr char kNoMoreFramesError[] = "org.gnome.glycin.Error.NoMoreFrames";
inline constexpr char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";

Answer fail(const Outcome& outcome);

// The picture being shown and the page that the next Frame gives.
struct Shown {
  LoadedPicture picture;
  int next_page = 1;
  bool init_called = false;  // once, whatever came of it
};

// Reads the picture that Init's body (`((hsa{sv}))`) hands over in `fds`
// into `*shown`; an Answer that is an error where it cannot be shown, else
// one without a body, for the protocol to give its own.
Answer load_from_init(Shown* shown, GVariant* body, GUnixFDList* fds);

// What glycin shows of the picture in its details: its format, "KORU, 16
// colours, 3 pages".
std::string format_name(const torvane_info& info);

// The answer to Frame with its body (`(a{sv})`).
Answer frame(Shown& shown, GVariant* body);

// Whether `call` is `member` of `interface` at `path`, taking `signature`.
bool is_call(GDBusMessage* call, const char* path, const char* interface, const char* member,
             const char* signature);

// Makes `answer`'s call, turning an exception into glycin's error.
template <typename Call>
Answer guarded(Call&& answer) {
  try {
    return answer();
  } catch (const std::bad_alloc&) {
    return fail(kOutOfMemoryError, "not enough memory to load the picture");
  } catch (const std::exception& exception) {
    return fail(kInternalError, exception.what());
  }
}

}  // namespace torvane::glycin
