// Both glycin loaders against a fake glycin (glycin_peer.h), run as glycin
// runs them but sent what glycin never sends: messages split at any byte
// or run together, Init twice, calls at wrong paths, a message without the
// file descriptors it names, serial 0, a stream that never ends. Frames are
// compared with what the library draws of the same picture in memory; the
// libglycin tests (koru_glycin_loader_test.cc) compare with torvane-png.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <torvane/torvane.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "glycin/dbus_peer.h"
#include "glycin_peer.h"
#include "support/pictures.h"
#include "support/temp_dir.h"

namespace torvane {

namespace {

const std::string kSamples = TORVANE_EXAMPLES;
constexpr char kLoaderPath[] = "/org/gnome/glycin";
constexpr char kLoaderInterface[] = "org.gnome.glycin.Loader";
constexpr char kImageInterface[] = "org.gnome.glycin.Image";
constexpr char kUnknownMethod[] = "org.freedesktop.DBus.Error.UnknownMethod";

// The two protocols: where a frame is asked for, and how Init answers.
struct Protocol {
  const char* name;
  const char* loader;
  bool image_object;  // 2+: Init returns the image's path, frames are asked there
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failed test. Without it a Protocol would be printed as its raw bytes.
void PrintTo(const Protocol& protocol, std::ostream* out) { *out << "protocol " << protocol.name; }
const Protocol kProtocols[] = {
    {"1+", TORVANE_GLYCIN_LOADER, false},
    {"2+", TORVANE_GLYCIN2_LOADER, true},
};

// Built from the range, not from a C string, so zero bytes within a picture are kept.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A page as the library draws it from the whole file in memory.
struct Page {
  int width = 0, height = 0;
  std::string rgb;
};
// Pages count from 1. With `longest_side` 0 the page has its full size; otherwise that is the
// bound for its longer side. The size is asked for first because it sizes the buffer, whose rows
// are then packed at width * 3 bytes. frame_of packs its rows the same way, so the two strings can
// be compared whole.
Page library_page(const Bytes& file, int page, int longest_side = 0) {
  Page drawn;
  torvane_picture* picture = nullptr;
  torvane_open_memory(file.data(), file.size(), &picture);
  EXPECT_EQ(torvane_page_size(picture, page, longest_side, &drawn.width, &drawn.height), TORVANE_OK);
  drawn.rgb.resize(size_t(drawn.width) * 3 * size_t(drawn.height));
  EXPECT_EQ(torvane_draw_page_rgb(picture, page, longest_side,
                                  reinterpret_cast<unsigned char*>(drawn.rgb.data()),
                                  size_t(drawn.width) * 3),
            TORVANE_OK);
  torvane_close(picture);
  return drawn;
}

// A frame reply's size and pixels, read from its memfd.
struct Frame {
  // Stays false where no reply came, where the reply was an error, and where a frame came without
  // a descriptor. The pixels are not judged here; the tests compare them.
  bool ok = false;
  std::string error_name;
  Page page;
  // A lookup that finds no "n_frame" leaves this value as it is, and it equals no page's number,
  // so a missing entry fails the comparison in the tests.
  guint64 n_frame = G_MAXUINT64;
};
Frame frame_of(const Received& reply) {
  Frame frame;
  if (reply.message == nullptr) {
    ADD_FAILURE() << "no reply to Frame";
    return frame;
  }
  // An error goes back before the body is looked at, since its body has another type than a
  // frame's and would fail the type check below.
  if (reply.is_error()) {
    frame.error_name = reply.error_name();
    return frame;
  }
  GVariant* body = g_dbus_message_get_body(reply.message);
  EXPECT_STREQ(g_variant_get_type_string(body), "((uuuuh(tu)a{sv}))");
  guint32 width = 0, height = 0, stride = 0, format = 0, delay_nanos = 0;
  gint32 handle = -1;
  guint64 delay_seconds = 0;
  GVariant* details = nullptr;
  // The "h" yields an index into the message's descriptor list, not a descriptor. The "@a{sv}"
  // hands out a reference of its own, which is why `details` is released after the lookup.
  g_variant_get(body, "((uuuuh(tu)@a{sv}))", &width, &height, &stride, &format, &handle,
                &delay_seconds, &delay_nanos, &details);
  EXPECT_EQ(format, 7u) << "R8g8b8";
  EXPECT_EQ(delay_seconds + delay_nanos, 0u) << "a page is no frame of an animation";
  g_variant_lookup(details, "n_frame", "t", &frame.n_frame);
  g_variant_unref(details);
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(reply.message);
  // g_unix_fd_list_get duplicates the descriptor, so this function closes its own copy and the
  // message keeps the one it carries.
  const int fd = fds != nullptr ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
  EXPECT_GE(fd, 0) << "a frame without its memfd";
  if (fd < 0) return frame;
  // Widened before multiplying: both factors are 32 bits wide, and their product would wrap for a
  // large page.
  const size_t size = size_t(stride) * height;
  struct stat file{};
  fstat(fd, &file);
  EXPECT_GE(size_t(file.st_size), size);
  frame.page.width = int(width);
  frame.page.height = int(height);
  // mmap refuses a length of 0, so an empty frame takes the same way as a failed mapping and
  // leaves `rgb` empty.
  void* pixels = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  if (pixels != MAP_FAILED) {
    // Rows may be padded in the memfd. With a width of 3 and a stride of 12, the first 9 bytes of
    // each 12 are taken, so that padding never enters the comparison.
    for (guint32 y = 0; y < height; ++y)
      frame.page.rgb.append(static_cast<const char*>(pixels) + size_t(y) * stride, size_t(width) * 3);
    munmap(pixels, size);
  }
  close(fd);
  frame.ok = true;
  return frame;
}

// A loader started under a fake glycin and handed a picture, as glycin
// does it: where its frames are asked for, once Init has answered.
class Session {
 public:
  // An ASSERT cannot be used in a constructor, as it returns from a void function. The outcome is
  // therefore kept, and a test asserts authenticated() before it sends anything.
  explicit Session(const Protocol& protocol)
      : protocol_(protocol), glycin_(protocol.loader, protocol.image_object) {
    authenticated_ = glycin_.authenticate();
  }
  bool authenticated() const { return authenticated_; }
  FakeGlycin& glycin() { return glycin_; }

  // Sends `message` under the next serial, `piece` bytes a write.
  guint32 send(GDBusMessage* message, size_t piece = 0) {
    // The serial goes into the bytes sent, and is returned so that a test can match it with a
    // reply. This takes over the caller's reference to the message, and gives it up only after the
    // write, because the bytes and the descriptors are both drawn from the message.
    const guint32 serial = next_serial_++;
    glycin_.send(FakeGlycin::blob_of(message, serial), piece, FakeGlycin::fds_of(message));
    g_object_unref(message);
    return serial;
  }

  // Init with `picture`; true where it answered as its protocol does.
  Received init(const std::string& picture, size_t piece = 0) {
    // One call, then the next reply: no other call may be outstanding here, or its answer would be
    // taken for Init's. An error is returned like any reply, for the caller to judge.
    send(init_call(kLoaderPath, stream_of(picture)), piece);
    Received reply = glycin_.receive();
    take_init_reply(reply);
    return reply;
  }
  void take_init_reply(const Received& reply) {
    // A refused Init leaves the path and the size of the one before. The second Init of the 1+
    // loader relies on this: frames are still asked for where the first picture is.
    if (reply.message == nullptr || reply.is_error()) return;
    GVariant* body = g_dbus_message_get_body(reply.message);
    if (protocol_.image_object) {
      EXPECT_STREQ(g_variant_get_type_string(body), "((oa{sv}))");
      const char* path = nullptr;
      GVariant* details = nullptr;
      g_variant_get(body, "((&o@a{sv}))", &path, &details);
      // The "&o" above lends a pointer into the reply's body, so the path is copied into the
      // string here and outlives the reply.
      frame_path_ = path;
      guint32 width = 0, height = 0;
      gboolean ignore_exif = FALSE;
      EXPECT_TRUE(g_variant_lookup(details, "width", "u", &width));
      EXPECT_TRUE(g_variant_lookup(details, "height", "u", &height));
      EXPECT_TRUE(g_variant_lookup(details, "transformation_ignore_exif", "b", &ignore_exif));
      init_size_ = {int(width), int(height)};
      g_variant_unref(details);
    } else {
      EXPECT_STREQ(g_variant_get_type_string(body), "((uua{sv}))");
      guint32 width = 0, height = 0;
      // The null pointer skips the dictionary: with the 1+ protocol the size stands in the reply
      // itself, not among the details.
      g_variant_get(body, "((uua{sv}))", &width, &height, nullptr);
      init_size_ = {int(width), int(height)};
      frame_path_ = kLoaderPath;
    }
  }
  std::pair<int, int> init_size() const { return init_size_; }
  const std::string& frame_path() const { return frame_path_; }
  const char* frame_interface() const {
    return protocol_.image_object ? kImageInterface : kLoaderInterface;
  }

  // Asks at the path that the last successful Init gave. Before that the path is empty, which is
  // no D-Bus object path, so an Init has to come first. To ask at an older image's path, a test
  // builds its call by hand.
  Frame frame(GVariant* request = nullptr, size_t piece = 0) {
    send(frame_call(frame_path_.c_str(), frame_interface(), request), piece);
    return frame_of(glycin_.receive());
  }

 private:
  // A reference, so the protocol must outlive the session. The tests pass GetParam(), which lasts
  // as long as the test does.
  const Protocol& protocol_;
  FakeGlycin glycin_;
  bool authenticated_ = false;
  // Starts at 1 because D-Bus allows no serial 0. Calls written straight through glycin() don't
  // advance it, so their serials must be chosen not to meet these.
  guint32 next_serial_ = 1;
  std::string frame_path_;
  std::pair<int, int> init_size_;
};

// Builds the options of a frame request. The builder takes over the floating values given, and the
// dictionary returned is floating too, so whatever call it is passed to becomes its owner.
GVariant* request(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
  GVariantBuilder dict;
  g_variant_builder_init(&dict, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : entries) g_variant_builder_add(&dict, "{sv}", key, value);
  return g_variant_builder_end(&dict);
}

class GlycinPeer : public testing::TestWithParam<Protocol> {};

TEST_P(GlycinPeer, AnswersWhereverItsMessagesAreSplit) {
  const Bytes picture = read_file(kSamples + "/BARS4.KRU");
  const Page expected = library_page(picture, 1);
  // 16 is the fixed header that tells a message's length, 17 one past it.
  for (const size_t piece : {size_t(0), size_t(1), size_t(7), size_t(15), size_t(16), size_t(17)}) {
    // A new loader for each size of piece, since the 1+ loader takes one picture and would refuse
    // the next Init.
    Session session(GetParam());
    ASSERT_TRUE(session.authenticated());
    const Received reply = session.init(text_of(picture), piece);
    ASSERT_NE(reply.message, nullptr) << "pieces of " << piece;
    ASSERT_FALSE(reply.is_error()) << reply.error_name();
    EXPECT_EQ(session.init_size(), std::make_pair(expected.width, expected.height));
    const Frame frame = session.frame(nullptr, piece);
    ASSERT_TRUE(frame.ok) << frame.error_name;
    EXPECT_EQ(frame.page.width, expected.width);
    EXPECT_TRUE(frame.page.rgb == expected.rgb) << "pieces of " << piece;
    // A descriptor left over here would mean that the loader sent more of them than its replies
    // name.
    EXPECT_EQ(session.glycin().unclaimed_fds(), 0u);
    // 0 is a loader that ended in order. The tests of broken messages below expect 1 from the same
    // call.
    EXPECT_EQ(session.glycin().finish(), 0) << session.glycin().errors();
  }
}

TEST_P(GlycinPeer, AnswersMessagesThatCameInOneRead) {
  Session session(GetParam());
  ASSERT_TRUE(session.authenticated());
  ASSERT_FALSE(session.init(text_of(sample_picture(true, 3, 7, 2))).is_error());
  // Two frames asked in one write: pages 1 and 2.
  std::string both;
  // Any serials do that differ from each other and from the 1 that Init used.
  for (guint32 serial : {10u, 11u}) {
    GDBusMessage* call = frame_call(session.frame_path().c_str(), session.frame_interface());
    // Session::send writes one message at a time, so the two are joined by hand. Frame calls carry
    // no descriptors, so their bytes alone are the whole message.
    both += FakeGlycin::blob_of(call, serial);
    g_object_unref(call);
  }
  session.glycin().send(both);
  for (const guint64 n_frame : {0u, 1u}) {
    const Frame frame = frame_of(session.glycin().receive());
    ASSERT_TRUE(frame.ok) << frame.error_name;
    EXPECT_EQ(frame.n_frame, n_frame);
  }
}

TEST_P(GlycinPeer, RepliesCarrySerialsOfTheirOwnAndNameTheirCalls) {
  Session session(GetParam());
  ASSERT_TRUE(session.authenticated());
  // Sent in steps, not with init(), which drops the serial that the reply is to be matched with.
  const guint32 init_serial = session.send(init_call(kLoaderPath, stream_of(text_of(read_file(kSamples + "/BARS3.KRU")))));
  Received init = session.glycin().receive();
  session.take_init_reply(init);
  const guint32 frame_serial =
      session.send(frame_call(session.frame_path().c_str(), session.frame_interface()));
  Received frame = session.glycin().receive();
  ASSERT_NE(init.message, nullptr);
  ASSERT_NE(frame.message, nullptr);
  EXPECT_EQ(g_dbus_message_get_reply_serial(init.message), init_serial);
  EXPECT_EQ(g_dbus_message_get_reply_serial(frame.message), frame_serial);
  const guint32 first = g_dbus_message_get_serial(init.message);
  EXPECT_NE(first, 0u) << "serial 0 is no serial";
  EXPECT_GT(g_dbus_message_get_serial(frame.message), first);
}

TEST_P(GlycinPeer, EachFrameIsTheNextPageThenPage1AgainUnlessTheLoopIsOff) {
  const Bytes picture = sample_picture(false, 2, 5, 3);
  Session session(GetParam());
  ASSERT_TRUE(session.authenticated());
  ASSERT_FALSE(session.init(text_of(picture)).is_error());
  // The frame after page 3 is page 1 again, with n_frame 0: the number follows the page and does
  // not count the frames given.
  for (const int page : {1, 2, 3, 1}) {
    const Frame frame = session.frame();
    ASSERT_TRUE(frame.ok) << frame.error_name;
    EXPECT_EQ(frame.n_frame, guint64(page - 1));
    EXPECT_TRUE(frame.page.rgb == library_page(picture, page).rgb) << "page " << page;
  }
  // Four frames have been drawn, the last of them page 1. These two bring the loader past page 3,
  // where turning the loop off makes the difference: the next frame would otherwise be page 1.
  EXPECT_TRUE(session.frame().ok);  // page 2
  EXPECT_TRUE(session.frame().ok);  // page 3
  const Frame past = session.frame(request({{"loop_animation", g_variant_new_boolean(FALSE)}}));
  EXPECT_EQ(past.error_name, "org.gnome.glycin.Error.NoMoreFrames");
}

TEST_P(GlycinPeer, ScalesDownToTheLargestSizeWithinTheRequestedOne) {
  const Bytes picture = read_file(kSamples + "/BARS4.KRU");
  const Page full = library_page(picture, 1);
  // The library scales by the longer side, so this one number tells a scaled page from an unscaled
  // one, whichever side the request bounds.
  const int full_longer = std::max(full.width, full.height);
  struct Case {
    guint32 most_width, most_height;
    bool scaled;
  } const cases[] = {
      {guint32(full.width), guint32(full.height), false},  // the page's own size
      {100000, 100000, false},                             // never scaled up
      {guint32(full.width / 2), 100000, true},             // the width bounds
      {100000, guint32(full.height / 4), true},            // the height bounds
      {guint32(full.width - 1), guint32(full.height), true},
      {7, 3, true},
      {1, 1, true},
  };
  for (const Case& each : cases) {
    Session session(GetParam());
    ASSERT_TRUE(session.authenticated());
    ASSERT_FALSE(session.init(text_of(picture)).is_error());
    // A session for each case, so that the frame asked for is page 1 each time.
    const Frame frame = session.frame(
        request({{"scale", g_variant_new("(uu)", each.most_width, each.most_height)}}));
    const std::string what = std::to_string(each.most_width) + " x " + std::to_string(each.most_height);
    ASSERT_TRUE(frame.ok) << what << ": " << frame.error_name;
    EXPECT_LE(guint32(frame.page.width), each.most_width) << what;
    EXPECT_LE(guint32(frame.page.height), each.most_height) << what;
    const int longer = std::max(frame.page.width, frame.page.height);
    EXPECT_EQ(longer < full_longer, each.scaled) << what;
    if (longer < full_longer) {
      // One more on the longer side would cross a bound.
      const Page larger = library_page(picture, 1, longer + 1);
      // Shows that the size is the largest, not merely one that fits. For a page of 640 x 400 and
      // a request of 320 x 100000, the longer side comes to 320, and 321 must then be too wide.
      EXPECT_TRUE(guint32(larger.width) > each.most_width ||
                  guint32(larger.height) > each.most_height)
          << what << ": " << larger.width << " x " << larger.height << " fits too";
    }
    EXPECT_TRUE(frame.page.rgb == library_page(picture, 1, longer < full_longer ? longer : 0).rgb)
        << what;
  }
}

// glycin 1 starts a loader for each picture: a second Init is refused.
// glycin 2 keeps the loader for more pictures: each Init is an image of
// its own, until its Done.
// A page over the pixel limit at full size is refused at full size, and
// drawn where the request's scale brings it within the limit: 48 bytes
// that declare a page of 262136 x 32767 pixels.
TEST_P(GlycinPeer, APageOverThePixelLimitIsDrawnOnlyScaledDown) {
  // Eight pixels a byte: 32767 bytes make a row of 262136 pixels, and 32767 such rows make
  // 8589410312 pixels, from a file of 48 bytes.
  const Bytes bomb = koru_header({.kind = 0x25, .row_bytes = 32767, .rows = 32767, .pages = 1,
                                  .table_start = 48, .table_end = -4});
  Session session(GetParam());
  ASSERT_TRUE(session.authenticated());
  // Init must succeed although the page is over the limit, since the scale that may bring it
  // within comes later, with the frame request.
  const Received init = session.init(text_of(bomb));
  ASSERT_FALSE(init.is_error()) << init.error_name();
  EXPECT_EQ(session.init_size(), std::make_pair(262136, 32767));
  // The refusal is a reply like any other: the same session goes on to draw the scaled page.
  EXPECT_EQ(session.frame().error_name, "org.gnome.glycin.Error.LoadingError");
  const Frame scaled = session.frame(request({{"scale", g_variant_new("(uu)", 256u, 256u)}}));
  ASSERT_TRUE(scaled.ok) << scaled.error_name;
  // The page is exactly 8 times as wide as high, so within 256 x 256 the width is the side that
  // bounds, and the height comes to 32.
  EXPECT_EQ(scaled.page.width, 256);
  EXPECT_TRUE(scaled.page.rgb == library_page(bomb, 1, 256).rgb);
}

TEST_P(GlycinPeer, ASecondInitIsRefusedOrMakesAnImageOfItsOwn) {
  const Bytes first = read_file(kSamples + "/BARS3.KRU");
  const Bytes second = read_file(kSamples + "/BARS4.KRU");
  Session session(GetParam());
  ASSERT_TRUE(session.authenticated());
  ASSERT_FALSE(session.init(text_of(first)).is_error());
  // A copy, because a second Init that succeeds replaces the session's path, and the first image
  // is still to be asked for and closed.
  const std::string first_path = session.frame_path();
  const Received again = session.init(text_of(second));
  ASSERT_NE(again.message, nullptr);
  if (!GetParam().image_object) {
    EXPECT_EQ(again.error_name(), "org.gnome.glycin.Error.InternalLoaderError");
    // The refused Init must leave the first picture in place, so its page is drawn as if nothing
    // had come between.
    const Frame frame = session.frame();
    ASSERT_TRUE(frame.ok) << frame.error_name;
    EXPECT_TRUE(frame.page.rgb == library_page(first, 1).rgb);
    return;
  }
  ASSERT_FALSE(again.is_error()) << again.error_name();
  const std::string second_path = session.frame_path();
  EXPECT_NE(first_path, second_path);
  // The session now asks at the second path. The new image starts at its own page 1, whatever the
  // first one has given.
  EXPECT_TRUE(session.frame().page.rgb == library_page(second, 1).rgb);
  session.send(call(first_path.c_str(), kImageInterface, "Done", nullptr));
  const Received done = session.glycin().receive();
  ASSERT_NE(done.message, nullptr);
  EXPECT_FALSE(done.is_error()) << done.error_name();
  session.send(frame_call(first_path.c_str(), kImageInterface));
  EXPECT_EQ(frame_of(session.glycin().receive()).error_name, kUnknownMethod) << "a frame after Done";
  // Done ends the image at its own path and no other, so the second still answers.
  session.send(frame_call(second_path.c_str(), kImageInterface));
  const Frame still = frame_of(session.glycin().receive());
  EXPECT_TRUE(still.ok) << still.error_name;
}

TEST_P(GlycinPeer, CallsAtOtherPathsOrInterfacesAreUnknownAndTheLoaderGoesOn) {
  const Protocol& protocol = GetParam();
  const std::string picture = text_of(read_file(kSamples + "/BARS3.KRU"));
  // Each before a right Init, then once more after it.
  struct Case {
    const char* path;
    const char* interface;
    const char* member;
  } const cases[] = {
      {"/org/gnome/glycinx", kLoaderInterface, "Init"},
      {"/org/gnome", kLoaderInterface, "Init"},
      {kLoaderPath, "org.gnome.glycin.Loaderx", "Init"},
      {kLoaderPath, kLoaderInterface, "Initx"},
      {"/org/gnome/glycin/image/0", kImageInterface, "Frame"},
      {"/org/gnome/glycin/image/1", kImageInterface, "Frame"},
      {"/org/gnome/glycin/image/1", kLoaderInterface, "Frame"},
      {"/org/gnome/glycin/image/1", kImageInterface, "Framex"},
      {kLoaderPath, kImageInterface, "Frame"},
  };
  for (const Case& each : cases) {
    Session session(protocol);
    ASSERT_TRUE(session.authenticated());
    // Round 0 sends the wrong call to a loader without a picture and then gives it one; round 1
    // sends the same call again to a loader that has it.
    for (int round = 0; round < 2; ++round) {
      // Made anew in each round, as g_variant_new consumes the builder that it is given.
      GVariantBuilder empty;
      g_variant_builder_init(&empty, G_VARIANT_TYPE_VARDICT);
      // The exact member "Frame" gets a frame's body. The others, "Framex" among them, get Init's
      // body and a descriptor to go with its handle 0, so that the name alone is what is wrong
      // with the call.
      GVariant* body = std::strcmp(each.member, "Frame") == 0
                           ? g_variant_new("(a{sv})", &empty)
                           : g_variant_new("((hsa{sv}))", gint32(0), "image/x-koru", &empty);
      GDBusMessage* message = call(each.path, each.interface, each.member, body);
      if (std::strcmp(each.member, "Frame") != 0) {
        int fd = stream_of(picture);
        // The list takes over the descriptor and the message takes its own reference to the list,
        // so nothing is closed here, and each round needs a new stream.
        GUnixFDList* list = g_unix_fd_list_new_from_array(&fd, 1);
        g_dbus_message_set_unix_fd_list(message, list);
        g_object_unref(list);
      }
      session.send(message);
      const Received reply = session.glycin().receive();
      ASSERT_NE(reply.message, nullptr) << each.path << " " << each.member;
      // After Init, the 2+ loader's own image answers at its own path.
      const bool own_image = round == 1 && protocol.image_object &&
                             each.path == session.frame_path() &&
                             std::strcmp(each.interface, kImageInterface) == 0 &&
                             std::strcmp(each.member, "Frame") == 0;
      // And the 1+ loader's Init refuses a second picture.
      const bool own_loader = round == 1 && !protocol.image_object &&
                              std::strcmp(each.path, kLoaderPath) == 0 &&
                              std::strcmp(each.interface, kLoaderInterface) == 0 &&
                              std::strcmp(each.member, "Init") == 0;
      // The calls left out are those that round 1 makes right. Of them it is asked only that a
      // reply comes; the tests above check what such replies hold.
      if (!own_image && !own_loader) {
        EXPECT_EQ(reply.error_name(), kUnknownMethod)
            << each.path << " " << each.interface << " " << each.member;
      }
      // Also shows that a wrong call doesn't use up the one Init that the 1+ loader accepts.
      if (round == 0) {
        ASSERT_FALSE(session.init(picture).is_error()) << "after " << each.path;
      }
    }
  }
}

TEST_P(GlycinPeer, AMessageWithoutTheFileDescriptorsItNamesEndsTheConnection) {
  Session session(GetParam());
  ASSERT_TRUE(session.authenticated());
  GDBusMessage* init = init_call(kLoaderPath, stream_of("KORU"));
  session.glycin().send(FakeGlycin::blob_of(init, 1));  // its fd left out
  g_object_unref(init);
  EXPECT_EQ(session.glycin().receive(1000).message, nullptr) << "an answer without the picture";
  // The message cannot be answered in part, so the loader gives up the connection. That differs
  // from a wrong handle, which the next test sends and which is answered with an error.
  EXPECT_EQ(session.glycin().finish(), 1);
  EXPECT_NE(session.glycin().errors().find("without the file descriptors"), std::string::npos)
      << session.glycin().errors();
}

TEST_P(GlycinPeer, AnInitWhoseHandleNamesNoDescriptorIsRefused) {
  Session session(GetParam());
  ASSERT_TRUE(session.authenticated());
  GVariantBuilder empty;
  g_variant_builder_init(&empty, G_VARIANT_TYPE_VARDICT);
  // Handle 1 of a message that carries one descriptor, number 0.
  GDBusMessage* init = call(kLoaderPath, kLoaderInterface, "Init",
                            g_variant_new("((hsa{sv}))", gint32(1), "image/x-koru", &empty));
  int fd = stream_of(text_of(read_file(kSamples + "/BARS3.KRU")));
  GUnixFDList* list = g_unix_fd_list_new_from_array(&fd, 1);
  g_dbus_message_set_unix_fd_list(init, list);
  g_object_unref(list);
  // Here the message is whole and its descriptor arrives; only the index in the body is past the
  // end of the list. The loader can therefore answer, and does.
  session.send(init);
  const Received reply = session.glycin().receive();
  ASSERT_NE(reply.message, nullptr);
  EXPECT_EQ(reply.error_name(), "org.gnome.glycin.Error.InternalLoaderError");
}

TEST_P(GlycinPeer, ACallOfSerial0EndsTheConnectionUnanswered) {
  Session session(GetParam());
  ASSERT_TRUE(session.authenticated());
  GDBusMessage* init = init_call(kLoaderPath, stream_of(text_of(read_file(kSamples + "/BARS3.KRU"))));
  // Written past Session::send, whose serials start at 1. A reply must name the serial of its
  // call, and 0 is not allowed there, so no valid answer exists.
  session.glycin().send(FakeGlycin::blob_of(init, 0), 0, FakeGlycin::fds_of(init));
  g_object_unref(init);
  EXPECT_EQ(session.glycin().receive(1000).message, nullptr) << "a reply to serial 0";
  EXPECT_EQ(session.glycin().finish(), 1);
}

TEST_P(GlycinPeer, WaitsOnANonBlockingSocketAsGlycinHandsItOver) {
  Session session(GetParam());
  ASSERT_TRUE(session.authenticated());
  const int end = session.glycin().loader_end();
  // O_NONBLOCK belongs to the open file description, which the loader's descriptor shares, so
  // setting it from here changes the loader's reads and writes too.
  fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
  const Bytes picture = read_file(kSamples + "/BARS4.KRU");
  // Pieces of 5 bytes, and of 3 for the frame, let the loader run out of bytes within a message.
  // It must then wait for more and not take the empty read for an end.
  ASSERT_FALSE(session.init(text_of(picture), 5).is_error());
  const Frame frame = session.frame(nullptr, 3);
  ASSERT_TRUE(frame.ok) << frame.error_name;
  EXPECT_TRUE(frame.page.rgb == library_page(picture, 1).rgb);
}

// A stream that glycin fills from a file that never ends, or that stops
// coming: the loader reads only what decides.
class EndlessStream {
 public:
  // `head` first, then `filler` bytes for ever, until the loader stops
  // reading; or nothing more where `filler` is empty, the stream held open.
  EndlessStream(std::string head, char filler, bool more) {
    // The writer's end goes to the thread by value and is closed there on each way out. The
    // reader's end is handed to the loader and is not closed by this class.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) ADD_FAILURE();
    reader_ = ends[0];
    writer_ = std::thread([this, fd = ends[1], head = std::move(head), filler, more] {
      // The first pass sends `head`; an empty one sends nothing and goes straight on to the
      // filler. `more` decides whether filler follows at all.
      std::string piece = head;
      do {
        size_t sent = 0;
        while (sent < piece.size()) {
          // MSG_NOSIGNAL turns a write to a closed socket into an error. Without it SIGPIPE would
          // end the whole test program once the loader stops reading.
          const ssize_t count = send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
          if (count <= 0) {
            close(fd);
            return;
          }
          sent += size_t(count);
          written_ += uint64_t(count);
        }
        // 64 KiB a turn. `stop_` is looked at between these pieces, not within one.
        piece.assign(size_t(1) << 16, filler);
      } while (more && !stop_);
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Held open until now because closing it would give the loader an end of file, where the
      // test wants a stream that merely falls silent.
      close(fd);
    });
  }
  ~EndlessStream() {
    // The flag must be set before the join, or a writer that is waiting would never return. A
    // writer blocked on a full socket doesn't see it, and wakes when the reading end is closed.
    stop_ = true;
    writer_.join();
  }
  int reader() const { return reader_; }  // handed over, and taken
  uint64_t written() const { return written_; }
  void stop() { stop_ = true; }

 private:
  int reader_ = -1;
  std::atomic<bool> stop_{false};
  // Counts what the socket accepted, so it is at or above what the loader has read.
  std::atomic<uint64_t> written_{0};
  std::thread writer_;
};

TEST_P(GlycinPeer, AStreamWithoutEndIsReadOnlyAsFarAsDecides) {
  const std::string bars = text_of(read_file(kSamples + "/BARS4.KRU"));
  struct Case {
    const char* what;
    std::string head;
    char filler;
    const char* error_name;  // nullptr: drawn
  } const cases[] = {
      {"zeros, as /dev/zero gives them", "", '\0', "org.gnome.glycin.Error.UnsupportedImageFormat"},
      {"text", "hello, world\n", 'x', "org.gnome.glycin.Error.UnsupportedImageFormat"},
      {"a picture with a tail that never ends", bars, '\0', nullptr},
  };
  for (const Case& each : cases) {
    Session session(GetParam());
    ASSERT_TRUE(session.authenticated());
    EndlessStream stream(each.head, each.filler, true);
    const auto started = std::chrono::steady_clock::now();
    session.send(init_call(kLoaderPath, stream.reader()));
    Received reply = session.glycin().receive(10000);
    ASSERT_NE(reply.message, nullptr) << each.what;
    // The answer has to come while the stream is still running, since nothing ever ends it from
    // the writer's side.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << each.what;
    if (each.error_name != nullptr) {
      EXPECT_EQ(reply.error_name(), each.error_name) << each.what;
    } else {
      EXPECT_FALSE(reply.is_error()) << each.what << ": " << reply.error_name();
      // init() makes a stream of its own from a string, so this Init was sent by hand, and its
      // reply must be taken in before frame() knows its path.
      session.take_init_reply(reply);
      const Frame frame = session.frame();
      EXPECT_TRUE(frame.ok) << frame.error_name;
    }
    // What the loader read, less what the socket holds unread.
    EXPECT_LT(stream.written(), each.head.size() + (uint64_t(8) << 20)) << each.what;
    stream.stop();
  }
}

TEST_P(GlycinPeer, AStreamThatStopsComingIsGivenUpAfterAWait) {
  Session session(GetParam());
  ASSERT_TRUE(session.authenticated());
  const std::string bars = text_of(read_file(kSamples + "/BARS4.KRU"));
  // Half the picture, its writer then waiting, as a FIFO's may.
  EndlessStream stream(bars.substr(0, bars.size() / 2), '\0', false);
  const auto started = std::chrono::steady_clock::now();
  session.send(init_call(kLoaderPath, stream.reader()));
  const Received reply = session.glycin().receive(30000);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_NE(reply.message, nullptr);
  // LoadingError, not UnsupportedImageFormat: the bytes that came do begin a picture, and what is
  // missing is the rest.
  EXPECT_EQ(reply.error_name(), "org.gnome.glycin.Error.LoadingError");
  EXPECT_LT(took, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(Protocols, GlycinPeer, testing::ValuesIn(kProtocols),
                         [](const testing::TestParamInfo<Protocol>& protocol) {
                           // The suffix comes from the name's first character: '1' gives One and
                           // anything else Two. Test names must be unique, so a third protocol
                           // would need a case of its own here.
                           return std::string(protocol.param.name[0] == '1' ? "One" : "Two");
                         });

// The transport itself, in this process: a reply that a full socket takes
// a part at a time carries its file descriptors once, with its first part.
TEST(GlycinTransport, APartialWriteSendsTheFileDescriptorsOnce) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const int smallest = 1;
  // The kernel raises so small a value to its minimum, which is still far less than the message of
  // over 256 KiB, so one write cannot take it whole.
  setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
  // On a blocking socket a single call would wait until all bytes were taken; non-blocking, it
  // returns after a part, and the sender has to go on from there.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  GDBusMessage* message = g_dbus_message_new_signal("/a", "a.b", "C");
  g_dbus_message_set_body(message, g_variant_new("(s)", std::string(1 << 18, 'x').c_str()));
  int memfd = memfd_create("frame", MFD_CLOEXEC);
  GUnixFDList* list = g_unix_fd_list_new_from_array(&memfd, 1);
  g_dbus_message_set_unix_fd_list(message, list);
  g_object_unref(list);

  std::atomic<bool> sent{false};
  size_t fds = 0, bytes = 0;
  // Reads on a thread of its own because the sender waits for room in the socket, which would
  // never come if the same thread had to read afterwards.
  std::thread reader([&] {
    // Slowly, so that the sender meets a full socket many times.
    for (;;) {
      std::string got;
      std::vector<int> came;
      // Doesn't wait, so that the loop comes round to `sent` when nothing is there. The
      // descriptors received are copies of this process's own, and are closed as they are counted.
      if (receive_with_fds(ends[1], 4096, MSG_DONTWAIT, &got, &came) > 0) {
        bytes += got.size();
        fds += came.size();
        for (const int fd : came) close(fd);
      } else if (sent) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  glycin::Peer peer(ends[0]);
  std::string why;
  EXPECT_TRUE(peer.send(message, &why)) << why;
  sent = true;
  reader.join();
  // The string alone is 262144 bytes, and the header comes on top, so a message sent whole must
  // exceed that.
  EXPECT_GT(bytes, size_t(1) << 18);
  EXPECT_EQ(fds, 1u) << "the file descriptors went again with a later part";
  g_object_unref(message);
  close(ends[1]);
}

}  // namespace

}  // namespace torvane
