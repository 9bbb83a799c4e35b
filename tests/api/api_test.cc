// The contract of the C library, include/torvane/torvane.h, called as a
// stranger calls it: statuses and their texts, arguments it must refuse,
// pictures that failed, the order of calls, the pixels and .DAT bytes
// against torvane-png's and torvane's, pieces handed over one at a time,
// the pixel limit, a .DAT's shape, the names and the writer's callbacks.

#include <gtest/gtest.h>
#include <torvane/torvane.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"

namespace torvane {
namespace {

// Lets a unique_ptr close the picture, so that a test leaving early through an ASSERT still closes
// it. unique_ptr does not call this for a null picture.
struct PictureCloser {
  void operator()(torvane_picture* picture) const { torvane_close(picture); }
};
using Picture = std::unique_ptr<torvane_picture, PictureCloser>;

// Status and picture are kept side by side because a failed open can still hand out a picture,
// which has to be closed and may be asked further questions.
struct Opened {
  torvane_status status;
  Picture picture;
};

// The bytes are lent to the picture: they must outlive it, never a temporary.
Opened open_memory(Bytes&& bytes) = delete;
// The rvalue overload above is deleted, so passing a temporary does not compile; callers keep the
// bytes in a named variable. The pointer starts null, so an open that sets nothing gives an empty
// Picture.
Opened open_memory(const Bytes& bytes) {
  torvane_picture* picture = nullptr;
  const torvane_status status = torvane_open_memory(bytes.data(), bytes.size(), &picture);
  return {status, Picture(picture)};
}

Bytes sample(const std::string& name) {
  return read_file(std::string(TORVANE_EXAMPLES) + "/" + name);
}

// A writer that keeps the .DAT in memory, and can be told to fail.
struct MemoryWriter {
  Bytes bytes;
  int failing_write = 0;  // 1-based; fails with `error` there
  int error = 0;
  int writes = 0;
  int begin_error = 0;
  uint64_t begun_total = 0;
  int cancel_at_page = 0;
  std::vector<std::pair<int, int>> progress;

  // Builds the library's table of callbacks with this object as `user`. The lambdas capture
  // nothing, as function pointers require, and reach their state through `user`, so the
  // MemoryWriter must stay where it is for as long as the torvane_writer is used.
  torvane_writer writer(bool with_skip = true) {
    torvane_writer w{};
    w.user = this;
    w.write = [](void* user, const void* given, size_t size) {
      auto* self = static_cast<MemoryWriter*>(user);
      // The count goes up before it is compared, so the first write is 1 and a failing_write of 0
      // matches none. The failing write keeps no bytes.
      if (++self->writes == self->failing_write) return self->error;
      const auto* start = static_cast<const uint8_t*>(given);
      self->bytes.insert(self->bytes.end(), start, start + size);
      return 0;
    };
    // Left null otherwise, in which case the zeros have to come through write; the comparison with
    // torvane's .DAT runs both ways.
    if (with_skip) {
      w.skip_zeros = [](void* user, uint64_t count) {
        auto* self = static_cast<MemoryWriter*>(user);
        // A hole is stored as real zeros, so that the bytes can be compared with those of a file.
        self->bytes.resize(self->bytes.size() + count, 0);
        return 0;
      };
    }
    w.begin = [](void* user, uint64_t total, uint64_t) {
      auto* self = static_cast<MemoryWriter*>(user);
      self->begun_total = total;
      return self->begin_error;
    };
    w.progress = [](void* user, int page, int pages) {
      auto* self = static_cast<MemoryWriter*>(user);
      self->progress.emplace_back(page, pages);
      // Any page equal to cancel_at_page stops the conversion. Pages are counted from 1, so the
      // default 0 cancels none.
      return page == self->cancel_at_page ? 1 : 0;
    };
    return w;
  }
};

// Gives whatever bytes were written, also when the conversion fails; callers that care about the
// outcome pass `status`. An empty result is what a conversion refused from the start leaves.
Bytes convert(torvane_picture* picture, torvane_status* status = nullptr) {
  MemoryWriter memory;
  const torvane_writer writer = memory.writer();
  const torvane_status got = torvane_convert(picture, &writer);
  if (status != nullptr) *status = got;
  return memory.bytes;
}

// A page as the library draws it row by row, each run written out.
struct Drawn {
  torvane_status status = TORVANE_OK;
  torvane_image image{};
  Bytes pixels;
};

// Starts the page and collects its rows. On a failure it returns at once with that status and the
// rows so far, so check `status` before the pixels.
Drawn draw(torvane_picture* picture, int page, const torvane_draw_options& options) {
  Drawn drawn;
  drawn.status = torvane_start_page(picture, page, &options, &drawn.image);
  if (drawn.status != TORVANE_OK) return drawn;
  Bytes row(drawn.image.row_size);
  for (uint32_t y = 0; y < drawn.image.height;) {
    uint32_t alike = 0;
    // One call gives one row and, in `alike`, how many rows of the page it stands for; the loop
    // below writes it out that many times. The most asked for is what is left of the page, so a
    // run cannot pass the last row. An OK answer counts at least one row, as the ApiOrder test
    // checks, so y moves on.
    drawn.status = torvane_read_rows(picture, row.data(), drawn.image.height - y, &alike);
    if (drawn.status != TORVANE_OK) return drawn;
    for (uint32_t k = 0; k < alike; ++k)
      drawn.pixels.insert(drawn.pixels.end(), row.begin(), row.end());
    y += alike;
  }
  return drawn;
}

// A netpbm image of torvane-png's: its kind (P4, P5, P6), size and pixels.
struct Pnm {
  std::string magic;
  uint32_t width = 0, height = 0;
  Bytes pixels;
};

// Reads the header as text and the rest as raw bytes. After the last number exactly one character
// is dropped: skipping all whitespace would also eat first pixels whose value happens to be that
// of a space or a line end.
Pnm parse_pnm(const std::string& text) {
  std::istringstream in(text);
  Pnm pnm;
  in >> pnm.magic >> pnm.width >> pnm.height;
  // P4 has one bit a pixel and no maximum value in its header; P5 and P6 have one, which is read
  // and not used.
  if (pnm.magic != "P4") {
    int maxval;
    in >> maxval;
  }
  in.get();  // the one whitespace before the pixels
  const std::string rest(std::istreambuf_iterator<char>(in), {});
  pnm.pixels.assign(rest.begin(), rest.end());
  return pnm;
}

// Has torvane-png write one page to standard output as a netpbm image, the expected side of the
// comparisons. The checks here are EXPECT, since ASSERT cannot be used in a function that returns
// a value; after a failed run the result is parsed from whatever came out.
Pnm torvane_png_page(const std::string& path, int page, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {"--format",           "pnm", "--page",
                                        std::to_string(page), "-o",  "-"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(path);
  const BinaryRun run =
      run_binary(".", arguments, {.binary = TORVANE_PNG_BINARY, .capture_errors = true});
  EXPECT_EQ(run.status, 0) << run.errors;
  return parse_pnm(run.output);
}

// The library's pixel form with the same bytes as the netpbm kind, so that the two can be compared
// without converting: P4 to ink, P5 to grey and what is left, P6, to RGB.
int pixels_of(const std::string& magic) {
  if (magic == "P4") return TORVANE_PIXELS_INK;
  if (magic == "P5") return TORVANE_PIXELS_GREY;
  return TORVANE_PIXELS_RGB;
}

// ---- Statuses -------------------------------------------------------------

TEST(ApiStatuses, EveryIntHasATextAndANameNeverEmpty) {
  // The ends of int's range besides everything near zero, where an index into a table would go
  // wrong first.
  std::vector<int> values = {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1};
  for (int value = -1000; value <= 1000; ++value) values.push_back(value);
  for (int value : values) {
    const char* text = torvane_strerror(value);
    const char* name = torvane_status_name(value);
    // ASSERT, because the checks below read the first character and need a pointer that is not
    // null.
    ASSERT_NE(text, nullptr) << value;
    ASSERT_NE(name, nullptr) << value;
    EXPECT_NE(text[0], '\0') << value;
    EXPECT_NE(name[0], '\0') << value;
  }
  EXPECT_STREQ(torvane_status_name(-1), "unknown");
  // TORVANE_ERR_OVER_PIXEL_LIMIT is the last status, so one more is the first number above them
  // with no name. Adding a status after it means changing the tests that use it as the end.
  EXPECT_STREQ(torvane_status_name(TORVANE_ERR_OVER_PIXEL_LIMIT + 1), "unknown");
  // The documented text for an int that is no status, on both sides.
  EXPECT_STREQ(torvane_strerror(-1), "unknown status");
  EXPECT_STREQ(torvane_strerror(TORVANE_ERR_OVER_PIXEL_LIMIT + 1), "unknown status");
  EXPECT_STRNE(torvane_strerror(TORVANE_ERR_OVER_PIXEL_LIMIT), "unknown status");
}

TEST(ApiStatuses, EachStatusHasANameAndTextOfItsOwn) {
  std::set<std::string> names, texts;
  for (int status = TORVANE_OK; status <= TORVANE_ERR_OVER_PIXEL_LIMIT; ++status) {
    const std::string name = torvane_status_name(status);
    EXPECT_NE(name, "unknown") << status;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << name;
    // insert() gives false in `second` where the text is already in the set, which is how a name
    // or text shared by two statuses is found.
    EXPECT_TRUE(names.insert(name).second) << "name used twice: " << name;
    EXPECT_TRUE(texts.insert(torvane_strerror(status)).second) << "text used twice: " << name;
  }
  EXPECT_STREQ(torvane_status_name(TORVANE_ERR_PAGE_PAST_END), "page_past_end");
  EXPECT_EQ(torvane_version_number(), static_cast<unsigned>(TORVANE_VERSION_NUMBER));
}

// docs/api.md's table of statuses is the library's own.
TEST(ApiStatuses, TheDocumentedTableIsTheLibrarys) {
  const Bytes page = read_file(std::string(TORVANE_EXAMPLES) + "/../docs/api.md");
  std::istringstream lines(std::string(page.begin(), page.end()));
  std::set<int> documented;
  for (std::string line; std::getline(lines, line);) {
    int status;
    char constant[64], name[64], english[128];
    // Takes a table line apart: number, constant, name and text. Headings, rulers and prose do not
    // fill all four and are skipped. Each width is one less than its array, leaving room for the
    // zero.
    if (std::sscanf(line.c_str(), "| %d | `%63[^`]` | `%63[^`]` | %127[^|]|", &status, constant,
                    name, english) != 4)
      continue;
    SCOPED_TRACE(line);
    documented.insert(status);
    EXPECT_STREQ(name, torvane_status_name(status));
    // The text is read up to the next bar and so includes the space before it, which is why a
    // space is added to the library's own.
    EXPECT_EQ(std::string(english), std::string(torvane_strerror(status)) + " ");
  }
  // Statuses count from 0, so a full table has one more entry than the last status's number. The
  // set counts a line given twice only once, and a missing line makes it too small.
  EXPECT_EQ(documented.size(), size_t{TORVANE_ERR_OVER_PIXEL_LIMIT + 1});
}

// ---- Arguments ------------------------------------------------------------

TEST(ApiArguments, NullPointersAndValuesOutOfRangeAreRefused) {
  const Bytes bars = sample("BARS3.KRU");
  Opened opened = open_memory(bars);
  ASSERT_EQ(opened.status, TORVANE_OK);
  torvane_picture* picture = opened.picture.get();
  torvane_info info;
  torvane_image image;
  int width, height;
  size_t count;
  uint32_t rows;
  unsigned char pixel[3];
  char name[64];
  MemoryWriter memory;
  torvane_writer writer = memory.writer();
  // A copy that differs from the valid writer in this one pointer, so a refusal can only be due to
  // it.
  torvane_writer without_write = writer;
  without_write.write = nullptr;
  const torvane_read_at no_read = nullptr;
  torvane_picture* out = nullptr;
  // The fields are the longest side, the two scales and the pixel form. Each of these three has a
  // single wrong value, and 65 is the first scale above the limit of 64.
  const torvane_draw_options wrong_form{0, 1, 1, 99};
  const torvane_draw_options too_large_scale{0, 65, 1, TORVANE_PIXELS_EXACT};
  const torvane_draw_options negative_side{-1, 1, 1, TORVANE_PIXELS_EXACT};

  // A name for the failure message and the call itself. The calls capture the variables above by
  // reference and run only in the loop below, so those must live until then.
  struct Case {
    const char* call;
    std::function<torvane_status()> run;
  };
  const Case cases[] = {
      {"open_memory, no picture", [&] { return torvane_open_memory(bars.data(), 1, nullptr); }},
      {"open_memory, no bytes", [&] { return torvane_open_memory(nullptr, 1, &out); }},
      {"open_reader, no picture",
       [&] { return torvane_open_reader(1, no_read, nullptr, nullptr); }},
      {"open_reader, no read_at", [&] { return torvane_open_reader(1, no_read, nullptr, &out); }},
      {"open_incremental, page 0", [&] { return torvane_open_incremental(0, &out); }},
      {"open_incremental, no picture", [&] { return torvane_open_incremental(1, nullptr); }},
      {"append_bytes, no picture", [&] { return torvane_append_bytes(nullptr, pixel, 1); }},
      {"end_bytes, no picture", [&] { return torvane_end_bytes(nullptr); }},
      {"get_info, no picture", [&] { return torvane_get_info(nullptr, &info); }},
      {"get_info, no info", [&] { return torvane_get_info(picture, nullptr); }},
      {"dat_shapes, no count", [&] { return torvane_dat_shapes(picture, nullptr, 0, nullptr); }},
      {"dat_shapes, room without shapes",
       [&] { return torvane_dat_shapes(picture, nullptr, 2, &count); }},
      {"set_dat_shape, negative", [&] { return torvane_set_dat_shape(picture, -1, 0, 0); }},
      {"set_dat_shape, over 32767", [&] { return torvane_set_dat_shape(picture, 0, 32768, 0); }},
      {"set_dat_shape, pages over 32767",
       [&] { return torvane_set_dat_shape(picture, 32768, 0, 0); }},
      {"set_dat_shape, row bytes over 32767",
       [&] { return torvane_set_dat_shape(picture, 0, 0, 32768); }},
      {"pixel_limit, no picture",
       [&] {
         uint64_t limit;
         return torvane_pixel_limit(nullptr, 1, &limit);
       }},
      {"pixel_limit, nowhere to tell", [&] { return torvane_pixel_limit(picture, 1, nullptr); }},
      {"set_koru_beside, no bytes", [&] { return torvane_set_koru_beside(picture, nullptr, 48); }},
      {"set_max_pixels, no picture", [&] { return torvane_set_max_pixels(nullptr, 0); }},
      {"page_size, no width", [&] { return torvane_page_size(picture, 1, 0, nullptr, &height); }},
      {"page_size, no height", [&] { return torvane_page_size(picture, 1, 0, &width, nullptr); }},
      {"page_size, negative side",
       [&] { return torvane_page_size(picture, 1, -5, &width, &height); }},
      {"draw_page_rgb, no pixels",
       [&] { return torvane_draw_page_rgb(picture, 1, 0, nullptr, 960); }},
      {"draw_page_rgb, stride too small",
       [&] { return torvane_draw_page_rgb(picture, 1, 1, pixel, 2); }},
      {"start_page, no image", [&] { return torvane_start_page(picture, 1, nullptr, nullptr); }},
      {"start_page, no such form",
       [&] { return torvane_start_page(picture, 1, &wrong_form, &image); }},
      {"start_page, scale over 64",
       [&] { return torvane_start_page(picture, 1, &too_large_scale, &image); }},
      {"start_page, negative side",
       [&] { return torvane_start_page(picture, 1, &negative_side, &image); }},
      {"read_rows, no row", [&] { return torvane_read_rows(picture, nullptr, 1, &rows); }},
      {"read_rows, no count", [&] { return torvane_read_rows(picture, pixel, 1, nullptr); }},
      {"read_rows, most 0", [&] { return torvane_read_rows(picture, pixel, 0, &rows); }},
      {"convert, no picture", [&] { return torvane_convert(nullptr, &writer); }},
      {"convert, no writer", [&] { return torvane_convert(picture, nullptr); }},
      {"convert, no write", [&] { return torvane_convert(picture, &without_write); }},
      {"names, no name",
       [&] { return torvane_names(nullptr, name, sizeof name, name, sizeof name); }},
      {"names, too small", [&] { return torvane_names("PIC", name, 7, name, sizeof name); }},
  };
  // The valid picture is shared by the cases on purpose: the checks after the loop show that none
  // of the refusals left it unusable.
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), TORVANE_ERR_INVALID_ARGUMENT) << c.call;
  }
  // The calls that answer with a value instead of a status.
  EXPECT_EQ(torvane_error_number(nullptr), 0);
  // Without a status to return, these have a neutral answer for null: no error, nothing wanted, no
  // name picked. Closing null does nothing.
  EXPECT_EQ(torvane_wants_koru_beside(nullptr), 0);
  EXPECT_EQ(torvane_pick_name(nullptr, nullptr, 0), -1);
  torvane_close(nullptr);
  // 32767 is the largest field of a shape, in each of the three: asked of
  // this KORU picture, it is no wrong argument.
  EXPECT_EQ(torvane_set_dat_shape(picture, 32767, 32767, 32767), TORVANE_OK);
  // The picture refused nothing for good: it still draws.
  EXPECT_EQ(torvane_page_size(picture, 1, 0, &width, &height), TORVANE_OK);
  EXPECT_EQ(width, 320);
}

// ---- Pictures that failed -------------------------------------------------

// Reads `bytes`, failing the n-th read with `error` (0: none).
struct FailingReader {
  Bytes bytes;
  // Counted from 1 as the reads come. It matches one read at most, so every read after the failing
  // one succeeds again.
  int failing_read = 0;
  int error = EACCES;
  int reads = 0;

  // The reader callback: 0 or an errno as the result, and in `got` the bytes delivered, fewer than
  // asked for near the end and none past it.
  static int read_at(void* user, uint64_t offset, void* into, size_t count, size_t* got) {
    auto* self = static_cast<FailingReader*>(user);
    if (++self->reads == self->failing_read) return self->error;
    *got = 0;
    // Tested before the subtraction, which is unsigned: an offset past the end would otherwise
    // wrap to a huge count.
    if (offset < self->bytes.size()) {
      *got = std::min<size_t>(count, self->bytes.size() - offset);
      std::memcpy(into, self->bytes.data() + offset, *got);
    }
    return 0;
  }
};

// Every call, in the order a caller might make them; each answers with a
// status, which is what the test looks at.
std::vector<torvane_status> every_call(torvane_picture* picture) {
  std::vector<torvane_status> statuses;
  torvane_info info;
  statuses.push_back(torvane_get_info(picture, &info));
  torvane_dat_shape shapes[4];
  size_t count;
  statuses.push_back(torvane_dat_shapes(picture, shapes, 4, &count));
  int width, height;
  statuses.push_back(torvane_page_size(picture, 1, 0, &width, &height));
  statuses.push_back(torvane_page_size(picture, 1, 16, &width, &height));
  // A longest side of 16 bounds both sides, so 16 x 16 pixels of 3 bytes hold the thumbnail
  // whatever the picture's proportions.
  Bytes rgb(size_t{16} * 16 * 3);
  statuses.push_back(torvane_draw_page_rgb(picture, 1, 16, rgb.data(), 16 * 3));
  torvane_image image;
  statuses.push_back(torvane_start_page(picture, 1, nullptr, &image));
  Bytes row(64 * 1024);
  uint32_t rows;
  // Made even when the start above failed: reading rows without a page has to come back with a
  // status too.
  statuses.push_back(torvane_read_rows(picture, row.data(), 1, &rows));
  torvane_status converted;
  convert(picture, &converted);
  statuses.push_back(converted);
  statuses.push_back(torvane_set_dat_shape(picture, 0, 0, 0));
  // The answers are not looked at; what counts is that these calls return for a picture in any
  // condition.
  torvane_wants_koru_beside(picture);
  torvane_error_number(picture);
  return statuses;
}

TEST(ApiFailedPictures, CutAndJunkPicturesAnswerEveryCallWithAStatus) {
  const Bytes bars = sample("BARS4.KRU");
  Bytes junk(5000);
  // A fixed seed gives the same junk at every run, so a failure can be repeated.
  std::mt19937 random(25);
  for (uint8_t& byte : junk) byte = static_cast<uint8_t>(random());
  struct Case {
    const char* what;
    Bytes bytes;
    // What the open answers. TORVANE_ERR_PAGE_PAST_END marks the one row whose open status is not
    // compared below.
    torvane_status opened;
  };
  const Case cases[] = {
      {"nothing", {}, TORVANE_ERR_NOT_A_PICTURE},
      {"junk", junk, TORVANE_ERR_NOT_A_PICTURE},
      {"the magic and 20 bytes", Bytes(bars.begin(), bars.begin() + 20),
       TORVANE_ERR_KORU_HEADER_CUT},
      {"the header alone", Bytes(bars.begin(), bars.begin() + 48), TORVANE_ERR_PAGE_PAST_END},
      {"cut inside page 1", Bytes(bars.begin(), bars.begin() + 9000), TORVANE_OK},
      {"a .DAT cut inside its table", {3, 7, 2, 10, 0, 0, 0, 0, 1, 2}, TORVANE_ERR_DAT_TABLE_CUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened = open_memory(c.bytes);
    // Even bytes that are no picture give an object, through which the later calls report what is
    // wrong.
    ASSERT_NE(opened.picture, nullptr);
    // A header alone opens well: only drawing its page finds it past the end.
    if (c.opened != TORVANE_ERR_PAGE_PAST_END) {
      EXPECT_EQ(opened.status, c.opened);
    }
    // The second round meets the state that the first left, such as a page started or a conversion
    // tried.
    for (int round = 0; round < 2; ++round) every_call(opened.picture.get());
    torvane_info info;
    // After two rounds of calls the picture still tells the status that its open gave: none of
    // them turned a failed picture into a good one or the other way round.
    EXPECT_EQ(torvane_get_info(opened.picture.get(), &info), opened.status);
  }
}

// A read that fails once, wherever it falls: in the open, the drawing or
// the conversion. From then on the picture says so again at every call
// that reads, with the same errno, though the reader would now succeed.
TEST(ApiFailedPictures, AReadErrorIsGivenAgainByEveryLaterCall) {
  const Bytes bars = sample("BARS4.KRU");
  // The reads that the calls below make, each of them failed in turn.
  FailingReader counting{bars};
  {
    // A run without failures, failing_read being 0, only to count the reads. It makes the same
    // calls in the same order as the loop below, which must stay so for the numbers to match.
    torvane_picture* raw = nullptr;
    torvane_open_reader(bars.size(), FailingReader::read_at, &counting, &raw);
    Picture picture(raw);
    Bytes rgb(size_t{320} * 200 * 3);
    for (int round = 0; round < 3; ++round) {
      torvane_draw_page_rgb(picture.get(), 1, 0, rgb.data(), 960);
      torvane_draw_page_rgb(picture.get(), 2, 0, rgb.data(), 960);
      convert(picture.get());
    }
  }
  // With no reads counted, the loop below would check nothing and pass.
  ASSERT_GT(counting.reads, 3);
  for (int failing_read = 1; failing_read <= counting.reads; ++failing_read) {
    SCOPED_TRACE("read " + std::to_string(failing_read) + " fails");
    FailingReader reader{bars, failing_read, EACCES};
    torvane_picture* raw = nullptr;
    torvane_status status = torvane_open_reader(bars.size(), FailingReader::read_at, &reader, &raw);
    Picture picture(raw);
    // A failed first read still gives a picture, on which the later calls have to repeat the
    // error.
    ASSERT_NE(picture, nullptr);
    // Whether the error has shown up yet. It may already have come in the open, and check() sets
    // it when a later call meets it.
    bool failed = status == TORVANE_ERR_READ;
    // Before the failing read is reached a call may succeed or be the one that meets it;
    // afterwards only TORVANE_ERR_READ with the first errno will do. The reader works again by
    // then, so the answer has to come from what the picture remembers.
    const auto check = [&](const char* call, torvane_status got) {
      if (failed) {
        EXPECT_EQ(got, TORVANE_ERR_READ) << call;
        EXPECT_EQ(torvane_error_number(picture.get()), EACCES) << call;
      } else {
        EXPECT_TRUE(got == TORVANE_OK || got == TORVANE_ERR_READ) << call << ": " << got;
        failed = got == TORVANE_ERR_READ;
      }
    };
    for (int round = 0; round < 3; ++round) {
      Bytes rgb(size_t{320} * 200 * 3);
      check("draw_page_rgb", torvane_draw_page_rgb(picture.get(), 1, 0, rgb.data(), 960));
      check("draw_page_rgb page 2", torvane_draw_page_rgb(picture.get(), 2, 0, rgb.data(), 960));
      torvane_status converted;
      convert(picture.get(), &converted);
      check("convert", converted);
    }
    // The calls repeat those of the counting run, so each number up to its count has to be reached
    // by one of them.
    EXPECT_TRUE(failed) << "the failing read came in none of the calls";
  }
}

// ---- The order of calls ---------------------------------------------------

TEST(ApiOrder, RowsComeOnlyBetweenAPagesStartAndItsLastRow) {
  const Bytes bars = sample("BARS3.KRU");
  Opened opened = open_memory(bars);
  torvane_picture* picture = opened.picture.get();
  Bytes row(4096);
  uint32_t rows = 0;
  // No page has been started yet, so there are no rows to give.
  EXPECT_EQ(torvane_read_rows(picture, row.data(), 1, &rows), TORVANE_ERR_BAD_STATE);

  torvane_image image;
  ASSERT_EQ(torvane_start_page(picture, 1, nullptr, &image), TORVANE_OK);
  EXPECT_EQ(image.pixels, TORVANE_PIXELS_INDEXED);
  EXPECT_EQ(image.colours, 8);
  uint32_t taken = 0;
  // Asks for up to 1000 rows at a time without looking at what is left. The exact match after the
  // loop shows that the library's count stops at the page's last row by itself.
  while (taken < image.height) {
    ASSERT_EQ(torvane_read_rows(picture, row.data(), 1000, &rows), TORVANE_OK);
    ASSERT_GE(rows, 1u);
    taken += rows;
  }
  EXPECT_EQ(taken, image.height);
  // The page ended with its last row: reading on is an error of order and not an empty answer.
  EXPECT_EQ(torvane_read_rows(picture, row.data(), 1, &rows), TORVANE_ERR_BAD_STATE);

  // A start that fails leaves no page to read.
  EXPECT_EQ(torvane_start_page(picture, 3, nullptr, &image), TORVANE_ERR_NO_SUCH_PAGE);
  EXPECT_EQ(torvane_read_rows(picture, row.data(), 1, &rows), TORVANE_ERR_BAD_STATE);
  // Converting in the middle of a page ends the page.
  ASSERT_EQ(torvane_start_page(picture, 1, nullptr, &image), TORVANE_OK);
  // The conversion's result does not matter here, only that the page started before it is gone
  // afterwards.
  convert(picture);
  EXPECT_EQ(torvane_read_rows(picture, row.data(), 1, &rows), TORVANE_ERR_BAD_STATE);
}

// ---- Pixels and .DAT bytes against the programs ---------------------------

// Every page of each picture, and of its .DAT, drawn by the library as
// torvane-png draws it, at full size, scaled down and enlarged; and the
// .DAT that the library writes is torvane's, with and without holes.
TEST(ApiAgainstThePrograms, PagesAndDatsEqualTorvanePngsAndTorvanes) {
  TempDir dir;
  // The generator writes BARS3.KRU and BARS4.KRU into the directory, from which they are read
  // below.
  ASSERT_EQ(run_binary(dir.path(), {dir.path()}, {.binary = TORVANE_KORUGEN}).status, 0);
  struct Sample {
    std::string name;
    Bytes bytes;
  };
  std::vector<Sample> pictures = {{"BARS3", read_file(dir.file("BARS3.KRU"))},
                                  {"BARS4", read_file(dir.file("BARS4.KRU"))}};
  // Pictures whose plane bytes all differ, of shapes that round nothing off.
  pictures.push_back({"DIFF3", sample_picture(false, 3, 7, 2)});
  // The numbers are the bytes in a row, the rows and the pages: 5 bytes are 40 pixels across, with
  // 13 rows on each of 3 pages.
  pictures.push_back({"DIFF4", sample_picture(true, 5, 13, 3)});
  pictures.push_back({"WIDE", sample_picture(true, 41, 2, 1)});

  // One size said twice, as options for torvane-png and as numbers for the library; the two halves
  // of a row must agree.
  struct Size {
    std::vector<std::string> options;
    int longest_side, scale_x, scale_y;
  };
  const Size sizes[] = {{{}, 0, 1, 1},
                        {{"--size", "9"}, 9, 1, 1},
                        {{"--size", "128"}, 128, 1, 1},
                        {{"--scale", "3x2"}, 0, 3, 2}};
  for (const Sample& p : pictures) {
    SCOPED_TRACE(p.name);
    const std::string koru = dir.file(p.name + ".KRU");
    write_file(koru, p.bytes);
    // The converter gets the name without its extension, finds the .KRU written above and puts the
    // .DAT beside it.
    ASSERT_EQ(run_binary(dir.path(), {p.name}).status, 0);
    const std::string dat = dir.file(p.name + ".DAT");
    const Bytes torvanes = read_file(dat);

    Opened opened = open_memory(p.bytes);
    ASSERT_EQ(opened.status, TORVANE_OK);
    EXPECT_EQ(convert(opened.picture.get()), torvanes) << "the .DAT";
    MemoryWriter without_holes;
    const torvane_writer writer = without_holes.writer(false);
    // Without skip_zeros the whole .DAT goes through write, and the total told to begin must be
    // exactly its size.
    ASSERT_EQ(torvane_convert(opened.picture.get(), &writer), TORVANE_OK);
    EXPECT_EQ(without_holes.bytes, torvanes) << "the .DAT written whole";
    EXPECT_EQ(without_holes.begun_total, torvanes.size());

    Opened dat_opened = open_memory(torvanes);
    ASSERT_EQ(dat_opened.status, TORVANE_OK);
    torvane_info info;
    ASSERT_EQ(torvane_get_info(opened.picture.get(), &info), TORVANE_OK);
    // The KORU picture and its .DAT each face the program's drawing of the same file. The pages
    // are counted on the KORU side for both, since the conversion keeps them.
    for (const auto& [path, picture] :
         {std::pair{koru, opened.picture.get()}, std::pair{dat, dat_opened.picture.get()}}) {
      for (int page = 1; page <= info.pages; ++page) {
        for (const Size& size : sizes) {
          SCOPED_TRACE(path + " page " + std::to_string(page) + " " +
                       testing::PrintToString(size.options));
          const Pnm expected = torvane_png_page(path, page, size.options);
          // The form is taken from the kind that torvane-png chose, so rows are compared byte for
          // byte in the same packing.
          const torvane_draw_options options{size.longest_side, size.scale_x, size.scale_y,
                                             pixels_of(expected.magic)};
          const Drawn drawn = draw(picture, page, options);
          ASSERT_EQ(drawn.status, TORVANE_OK);
          EXPECT_EQ(drawn.image.width, expected.width);
          EXPECT_EQ(drawn.image.height, expected.height);
          EXPECT_EQ(drawn.pixels, expected.pixels);
          // torvane_draw_page_rgb takes no scale and gives only RGB, so it can be compared only
          // with an unscaled P6.
          if (expected.magic == "P6" && size.scale_x == 1) {
            int width, height;
            ASSERT_EQ(torvane_page_size(picture, page, size.longest_side, &width, &height),
                      TORVANE_OK);
            // Three bytes a pixel and no padding between rows, the layout of a P6, so that the
            // buffers compare as a whole.
            Bytes rgb(size_t{3} * width * height);
            ASSERT_EQ(torvane_draw_page_rgb(picture, page, size.longest_side, rgb.data(),
                                            size_t{3} * width),
                      TORVANE_OK);
            EXPECT_EQ(rgb, expected.pixels) << "draw_page_rgb";
          }
        }
      }
    }
  }
}

// ---- Bytes a piece at a time ----------------------------------------------

// Each pixel's red, green and blue, from a page drawn in its exact form.
Bytes colours_of(const Drawn& exact) {
  // Turns ink, indexed, grey or RGB rows into three bytes a pixel. The result serves as the
  // expected value for the RGB and RGBA forms, so it must not itself use them.
  const torvane_image& image = exact.image;
  Bytes rgb;
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = exact.pixels.data() + size_t{y} * image.row_size;
    for (uint32_t x = 0; x < image.width; ++x) {
      switch (image.pixels) {
        case TORVANE_PIXELS_INK: {
          // The leftmost pixel is the byte's highest bit: x = 10 lies in byte 1, moved down by 7 -
          // 2 = 5. A set bit is ink and so black, 0 in all three colours.
          const uint8_t level = (row[x / 8] >> (7 - x % 8) & 1) != 0 ? 0 : 255;
          rgb.insert(rgb.end(), {level, level, level});
          break;
        }
        case TORVANE_PIXELS_INDEXED: {
          const unsigned char* colour = image.palette[row[x]];
          // An index at or above the number of colours would name a palette entry that the image
          // does not have.
          EXPECT_LT(row[x], image.colours);
          rgb.insert(rgb.end(), colour, colour + 3);
          break;
        }
        case TORVANE_PIXELS_GREY:
          rgb.insert(rgb.end(), {row[x], row[x], row[x]});
          break;
        default:
          rgb.insert(rgb.end(), row + size_t{x} * 3, row + size_t{x} * 3 + 3);
          break;
      }
    }
  }
  return rgb;
}

TEST(ApiPixels, RgbAndRgbaHoldTheColoursOfTheExactFormOfEveryKind) {
  // Pages of 8 to 328 pixels across, thumbnails of 9 and pages repeated
  // 3 times, so that a row's last pixel falls at several places in its
  // byte; a .DAT of each for ink and grey.
  for (const Bytes& koru : {sample_picture(true, 5, 13, 3), sample_picture(false, 3, 7, 2),
                            sample_picture(true, 41, 2, 1), sample_picture(false, 1, 3, 1)}) {
    // The list that the loop runs over lives as long as the loop, so the bytes lent here outlive
    // the picture.
    Opened opened = open_memory(koru);
    ASSERT_EQ(opened.status, TORVANE_OK);
    const Bytes dat = convert(opened.picture.get());
    Opened dat_opened = open_memory(dat);
    ASSERT_EQ(dat_opened.status, TORVANE_OK);
    for (torvane_picture* picture : {opened.picture.get(), dat_opened.picture.get()}) {
      // 0 is full size; the others are the longest side of a thumbnail. Each is combined with both
      // scales, so repeated rows and pixels are covered for thumbnails too.
      for (const int longest_side : {0, 9, 128}) {
        for (const int scale : {1, 3}) {
          SCOPED_TRACE(testing::Message()
                       << "longest side " << longest_side << ", scale " << scale);
          const Drawn exact = draw(picture, 1, {longest_side, scale, scale, TORVANE_PIXELS_EXACT});
          ASSERT_EQ(exact.status, TORVANE_OK);
          const Bytes colours = colours_of(exact);
          const Drawn rgb = draw(picture, 1, {longest_side, scale, scale, TORVANE_PIXELS_RGB});
          ASSERT_EQ(rgb.status, TORVANE_OK);
          EXPECT_EQ(rgb.pixels, colours);
          const Drawn rgba = draw(picture, 1, {longest_side, scale, scale, TORVANE_PIXELS_RGBA});
          ASSERT_EQ(rgba.status, TORVANE_OK);
          // The same colours with an alpha of 255 after each: no pixel of a page is transparent.
          Bytes opaque;
          for (size_t i = 0; i + 3 <= colours.size(); i += 3)
            opaque.insert(opaque.end(), {colours[i], colours[i + 1], colours[i + 2], 255});
          EXPECT_EQ(rgba.pixels, opaque);
        }
      }
    }
  }
}

TEST(ApiIncremental, PiecesOfAnySizeGiveThePageThatMemoryGives) {
  const Bytes bars = sample("BARS4.KRU");
  Opened whole = open_memory(bars);
  // Seeded outside the loops, so the trials differ from one another but are the same at every run.
  std::mt19937 random(7);
  for (int page : {1, 2}) {
    Bytes expected(size_t{320} * 200 * 3);
    ASSERT_EQ(torvane_draw_page_rgb(whole.picture.get(), page, 0, expected.data(), 960),
              TORVANE_OK);
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE("page " + std::to_string(page) + ", trial " + std::to_string(trial));
      torvane_picture* raw = nullptr;
      ASSERT_EQ(torvane_open_incremental(page, &raw), TORVANE_OK);
      Picture picture(raw);
      int width, height;
      // Before the first byte, even questions about the header wait for more; the picture says so
      // and does not fail.
      EXPECT_EQ(torvane_page_size(picture.get(), page, 0, &width, &height), TORVANE_ERR_MORE_BYTES);
      torvane_info info;
      EXPECT_EQ(torvane_get_info(picture.get(), &info), TORVANE_ERR_MORE_BYTES);
      // The page's size is known once the header is in; its rows once every
      // byte up to the page's end (the table, the pages before it) is.
      const size_t page_end = 64 + static_cast<size_t>(page) * (4 + 200 * 4 * 40);
      // The first ten trials use pieces of at most 64 bytes, which cut the header and table in
      // many places; the other ten use up to 20000, which carry much of a page at once.
      const size_t largest_piece = trial < 10 ? 64 : 20000;
      size_t given = 0;
      while (given < bars.size()) {
        // At least one byte, because of the 1 + in front, and at most what is left of the file.
        // The loop thus ends exactly at the file's size.
        const size_t piece = std::min(bars.size() - given, 1 + random() % largest_piece);
        ASSERT_EQ(torvane_append_bytes(picture.get(), bars.data() + given, piece), TORVANE_OK);
        given += piece;
        const torvane_status sized = torvane_page_size(picture.get(), page, 0, &width, &height);
        // 48 is the header's size: at 47 bytes the page's size is still unknown, at 48 it is told.
        ASSERT_EQ(sized, given < 48 ? TORVANE_ERR_MORE_BYTES : TORVANE_OK) << given;
        if (sized == TORVANE_OK) {
          EXPECT_EQ(width, 320);
          EXPECT_EQ(height, 200);
        }
        torvane_image image;
        const torvane_status started = torvane_start_page(picture.get(), page, nullptr, &image);
        // Page 1 is complete at 64 + 4 + 200 * 4 * 40 = 32068 bytes and page 2 at 64072. A byte
        // less has to ask for more, and nothing beyond is waited for.
        ASSERT_EQ(started, given < page_end ? TORVANE_ERR_MORE_BYTES : TORVANE_OK) << given;
      }
      ASSERT_EQ(torvane_end_bytes(picture.get()), TORVANE_OK);
      Bytes rgb(expected.size());
      ASSERT_EQ(torvane_draw_page_rgb(picture.get(), page, 0, rgb.data(), 960), TORVANE_OK);
      EXPECT_EQ(rgb, expected);
      // Only its own page, and no conversion.
      EXPECT_EQ(torvane_draw_page_rgb(picture.get(), 3 - page, 0, rgb.data(), 960),
                TORVANE_ERR_BAD_STATE);
      // convert() gives back what was written, so an empty result shows that the conversion was
      // refused before its first byte.
      EXPECT_EQ(convert(picture.get()).size(), 0u);
    }
  }
}

TEST(ApiIncremental, AFileThatEndsEarlyIsDrawnFromWhatCame) {
  // The end is announced after 0, 20 and 9000 bytes. What counted as waiting for more bytes before
  // has to become a final answer once torvane_end_bytes has been called.
  const Bytes bars = sample("BARS3.KRU");
  struct Case {
    size_t given;
    torvane_status drawn;
  };
  const Case cases[] = {
      {0, TORVANE_ERR_NOT_A_PICTURE},
      {20, TORVANE_ERR_KORU_HEADER_CUT},
      {9000, TORVANE_OK},  // inside page 1: the rest are zeros
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    torvane_picture* raw = nullptr;
    ASSERT_EQ(torvane_open_incremental(1, &raw), TORVANE_OK);
    Picture picture(raw);
    ASSERT_EQ(torvane_append_bytes(picture.get(), bars.data(), c.given), TORVANE_OK);
    ASSERT_EQ(torvane_end_bytes(picture.get()), TORVANE_OK);
    // After the end no further byte is taken.
    EXPECT_EQ(torvane_append_bytes(picture.get(), bars.data(), 1), TORVANE_ERR_BAD_STATE);
    Bytes rgb(size_t{320} * 200 * 3);
    EXPECT_EQ(torvane_draw_page_rgb(picture.get(), 1, 0, rgb.data(), 960), c.drawn);
    if (c.drawn != TORVANE_OK) continue;
    // Named, because open_memory() only borrows the bytes. The same cut opened from memory has to
    // give the same picture, its missing rows included.
    const Bytes cut_bytes(bars.begin(), bars.begin() + c.given);
    Opened cut = open_memory(cut_bytes);
    Bytes expected(rgb.size());
    ASSERT_EQ(torvane_draw_page_rgb(cut.picture.get(), 1, 0, expected.data(), 960), TORVANE_OK);
    EXPECT_EQ(rgb, expected);
  }
}

// Bytes that can make no picture are refused as soon as their first bytes
// say so, whatever follows, and every byte handed over is counted, also
// once a picture's page has all come.
TEST(ApiIncremental, FirstBytesThatAreNoPictureAreRefusedAndEveryByteIsCounted) {
  // A header of 8 bytes whose first is 40. The filler 0x01 then gives entries that never form the
  // terminator 0xFF 0xFF.
  Bytes dat_without_end(8, 0);
  dat_without_end[0] = 40;
  struct Case {
    const char* what;
    Bytes start;
    uint8_t filler;        // what follows the start, to 256 KiB
    size_t refused_after;  // bytes handed over when refused; 0: never
  };
  const Case cases[] = {
      {"zeros, as /dev/zero gives", {}, 0x00, 8 + 65536},
      {"a PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 0x00, 6},
      {"a text that says KORU", bytes_of("# KORU notes: pictures from the club's PC-98\n"), 'a',
       48},
      {"a .DAT table that never ends", dat_without_end, 0x01, 8 + 65536},
      {"a KORU picture with bytes after it", sample("BARS4.KRU"), 0x5A, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = c.start;
    // Longer than any of the starts, so resize only appends. 256 KiB is also well past 8 + 65536,
    // the latest point at which a row expects the refusal.
    file.resize(size_t{256} << 10, c.filler);
    torvane_picture* raw = nullptr;
    ASSERT_EQ(torvane_open_incremental(1, &raw), TORVANE_OK);
    Picture picture(raw);
    size_t refused_at = 0;
    for (size_t given = 0; given < file.size(); ++given) {
      const torvane_status taken = torvane_append_bytes(picture.get(), &file[given], 1);
      // `given` is the index of the byte just handed over, so the bytes so far are one more. Only
      // the first refusal is noted.
      if (taken == TORVANE_ERR_NOT_A_PICTURE && refused_at == 0) refused_at = given + 1;
      // Once refused, every later byte has to be refused as well; a picture accepted stays so up
      // to the last.
      ASSERT_EQ(taken, refused_at != 0 ? TORVANE_ERR_NOT_A_PICTURE : TORVANE_OK) << given;
      // Asked for its page as a loader asks after each piece, the picture
      // settles once the page has come; the pieces after it still count.
      int width, height;
      if (given % 4096 == 0) torvane_page_size(picture.get(), 1, 0, &width, &height);
    }
    EXPECT_EQ(refused_at, c.refused_after);
    torvane_info info;
    const torvane_status told = torvane_get_info(picture.get(), &info);
    // The size counts the refused bytes too, so a caller can tell how long the file was although
    // it is no picture.
    EXPECT_EQ(info.file_size, file.size());
    if (c.refused_after != 0) {
      EXPECT_EQ(told, TORVANE_ERR_NOT_A_PICTURE);
      // No kind is claimed for refused bytes.
      EXPECT_EQ(info.kind, 0);
    } else {
      EXPECT_EQ(told, TORVANE_OK);
      EXPECT_EQ(info.kind, TORVANE_KORU);
    }
    ASSERT_EQ(torvane_end_bytes(picture.get()), TORVANE_OK);
    Bytes rgb(size_t{320} * 200 * 3);
    EXPECT_EQ(torvane_draw_page_rgb(picture.get(), 1, 0, rgb.data(), 960),
              c.refused_after != 0 ? TORVANE_ERR_NOT_A_PICTURE : TORVANE_OK);
    ASSERT_EQ(torvane_get_info(picture.get(), &info),
              c.refused_after != 0 ? TORVANE_ERR_NOT_A_PICTURE : TORVANE_OK);
    // Ending and drawing leave the count alone.
    EXPECT_EQ(info.file_size, file.size());
  }
}

// A .DAT's table ends within 64 KiB of its header, the most that the
// header's n can count: a terminator at the last entry within them makes a
// .DAT, one entry further on none, from memory and a piece at a time alike.
TEST(ApiIncremental, ADatTableEndsWithinItsFirst64KiB) {
  struct Case {
    // Where the terminator's two bytes start. 8 + 65536 - 2 = 65542 is the last entry that still
    // ends within the 64 KiB after the header; 65544 is the first beyond.
    size_t terminator_at;
    torvane_status status;
  };
  const Case cases[] = {
      {8 + 65536 - 2, TORVANE_OK},
      {8 + 65536, TORVANE_ERR_NOT_A_PICTURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminator_at);
    Bytes dat = {1, 1, 1, 0, 0, 0, 0, 0};  // one page of one row of one byte
    // Grows the header's 8 bytes up to the terminator's place, so the table's length follows from
    // terminator_at alone.
    dat.resize(c.terminator_at, 0x01);     // entries of key 1
    dat.insert(dat.end(), {0xFF, 0xFF, 0x80});
    Opened whole = open_memory(dat);
    EXPECT_EQ(whole.status, c.status);
    torvane_picture* raw = nullptr;
    ASSERT_EQ(torvane_open_incremental(1, &raw), TORVANE_OK);
    Picture pieces(raw);
    // The status is not checked: in the second case the append may already be refused, and the
    // start below has to tell the outcome in both.
    torvane_append_bytes(pieces.get(), dat.data(), dat.size());
    ASSERT_EQ(torvane_end_bytes(pieces.get()), TORVANE_OK);
    torvane_image image;
    EXPECT_EQ(torvane_start_page(pieces.get(), 1, nullptr, &image), c.status);
  }
}

// A page whose offset is negative starts where the page before it ends:
// drawn from the bytes kept up to its own end, as from the whole file.
TEST(ApiIncremental, APageAfterThePageBeforeItIsDrawnAsFromMemory) {
  Bytes picture = koru_header({.row_bytes = 2,
                               .rows = 3,
                               .pages = 3,
                               .page_stride = -30000,
                               .table_start = 48,
                               .table_end = -100});
  picture.insert(picture.end(), {0xFF, 0xFF, 0, 0});  // the table: one terminator
  // 3 pages of 3 rows in 3 planes of 2 bytes, 54 in all. 37 is odd, so no two of the 54 values are
  // equal and a page read from the wrong place shows.
  for (int byte = 0; byte < 3 * 3 * 3 * 2; ++byte) picture.push_back(uint8_t(byte * 37 + 11));
  // 4096 bytes follow the last page, so that even page 3 can be complete long before the file's
  // end.
  Bytes with_more = picture;
  with_more.resize(picture.size() + 4096, 0xC3);
  Opened whole = open_memory(with_more);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    // 2 bytes are 16 pixels across, with 3 rows and 3 bytes a pixel; hence the stride of 48.
    Bytes expected(size_t{16} * 3 * 3);
    ASSERT_EQ(torvane_draw_page_rgb(whole.picture.get(), page, 0, expected.data(), 48), TORVANE_OK);
    torvane_picture* raw = nullptr;
    ASSERT_EQ(torvane_open_incremental(page, &raw), TORVANE_OK);
    Picture pieces(raw);
    // Its page is in once the bytes up to its end are: no end of the file
    // is waited for.
    const size_t page_end = 52 + size_t(page) * 18;
    // A page takes 3 * 3 * 2 = 18 bytes after the header and table's 52: page 1 ends at 70, page 2
    // at 88 and page 3 at 106. Byte by byte, the start has to succeed exactly there.
    for (size_t given = 0; given < with_more.size(); ++given) {
      ASSERT_EQ(torvane_append_bytes(pieces.get(), &with_more[given], 1), TORVANE_OK);
      torvane_image image;
      const torvane_status started = torvane_start_page(pieces.get(), page, nullptr, &image);
      ASSERT_EQ(started, given + 1 < page_end ? TORVANE_ERR_MORE_BYTES : TORVANE_OK) << given;
      if (started == TORVANE_OK) break;
    }
    Bytes rgb(expected.size());
    // Drawn without torvane_end_bytes: the bytes of the page are enough.
    ASSERT_EQ(torvane_draw_page_rgb(pieces.get(), page, 0, rgb.data(), 48), TORVANE_OK);
    EXPECT_EQ(rgb, expected);
  }
}

// ---- The pixel limit ------------------------------------------------------

// The limit weighs what the file holds of the page: a page held whole is
// drawn, as before, enlarged too; one the file holds little of is drawn
// only within 2^22 pixels and 8 for each byte held, under the default and
// under a limit of the caller's alike; only no limit at all weighs nothing.
TEST(ApiPixelLimit, TheLimitWeighsWhatTheFileHoldsOfThePage) {
  constexpr uint64_t kUnheld = uint64_t{1} << 22;
  // 8192 x 8192 pixels a page, of which 2 KB are in the file.
  const Bytes tiny = tiny_file_of_a_huge_page();
  const uint64_t tiny_held = kTinyFileHeldBytes;
  // 2048 x 2048 a page, none of it in the file: as large as a page the file
  // holds nothing of may be.
  Bytes square = koru_header({.row_bytes = 256, .rows = 2048, .pages = 1, .table_end = 48});
  // After the table's four bytes one more follows, the byte that makes the limit in the last row
  // kUnheld + 8.
  square.insert(square.end(), {0xFF, 0xFF, 0, 0, 0x01});
  struct Case {
    const char* what;
    const Bytes* bytes;
    // No value leaves the picture's default in place, which is something other than 0: that sets
    // no limit at all.
    std::optional<uint64_t> set;  // none: left as it is
    torvane_draw_options options;
    torvane_status drawn;
    uint64_t limit;  // what torvane_pixel_limit tells
  };
  const Bytes bars = sample("BARS4.KRU");
  // A page of BARS4 holds 200 * 4 * 40 = 32000 bytes, so its limit is 4194304 + 256000 = 4450304.
  // Enlarged 16 times it has 5120 x 3200 = 16384000 pixels, far more, and is still drawn because
  // the file holds all of it. The huge page has 8192 x 8192 = 67108864 pixels and little in the
  // file, so a higher limit of the caller's does not help it, while a lower one of 1000 replaces
  // the weighed limit.
  const Case cases[] = {
      {"a page held whole",
       &bars,
       std::nullopt,
       {0, 1, 1, TORVANE_PIXELS_RGB},
       TORVANE_OK,
       kUnheld + 8 * 200 * 4 * 40},
      {"a page held whole, enlarged 16 times",
       &bars,
       std::nullopt,
       {0, 16, 16, TORVANE_PIXELS_RGB},
       TORVANE_OK,
       kUnheld + 8 * 200 * 4 * 40},
      {"a page the file holds 2 KB of",
       &tiny,
       std::nullopt,
       {0, 1, 1, TORVANE_PIXELS_RGB},
       TORVANE_ERR_OVER_PIXEL_LIMIT,
       kUnheld + 8 * tiny_held},
      {"its thumbnail",
       &tiny,
       std::nullopt,
       {256, 1, 1, TORVANE_PIXELS_RGB},
       TORVANE_OK,
       kUnheld + 8 * tiny_held},
      {"it, with the default set again",
       &tiny,
       TORVANE_DEFAULT_MAX_PIXELS,
       {0, 1, 1, TORVANE_PIXELS_RGB},
       TORVANE_ERR_OVER_PIXEL_LIMIT,
       kUnheld + 8 * tiny_held},
      {"it, under a higher limit of the caller's",
       &tiny,
       TORVANE_DEFAULT_MAX_PIXELS * 2,
       {0, 1, 1, TORVANE_PIXELS_RGB},
       TORVANE_ERR_OVER_PIXEL_LIMIT,
       kUnheld + 8 * tiny_held},
      {"its thumbnail, under a lower one",
       &tiny,
       1000,
       {16, 1, 1, TORVANE_PIXELS_RGB},
       TORVANE_OK,
       1000},
      {"it, under no limit", &tiny, 0, {0, 1, 1, TORVANE_PIXELS_RGB}, TORVANE_OK, 0},
      {"a page of 2048 x 2048 the file holds one byte of",
       &square,
       std::nullopt,
       {0, 1, 1, TORVANE_PIXELS_RGB},
       TORVANE_OK,
       kUnheld + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened = open_memory(*c.bytes);
    ASSERT_EQ(opened.status, TORVANE_OK);
    torvane_picture* picture = opened.picture.get();
    if (c.set) ASSERT_EQ(torvane_set_max_pixels(picture, *c.set), TORVANE_OK);
    uint64_t limit = 0;
    ASSERT_EQ(torvane_pixel_limit(picture, 1, &limit), TORVANE_OK);
    EXPECT_EQ(limit, c.limit);
    torvane_image image;
    ASSERT_EQ(torvane_start_page(picture, 1, &c.options, &image), c.drawn);
    // draw() starts the page anew and reads it to its end: a start that is allowed must also lead
    // to all the rows.
    if (c.drawn == TORVANE_OK) EXPECT_EQ(draw(picture, 1, c.options).status, TORVANE_OK);
  }
  Opened bars_opened = open_memory(bars);
  uint64_t limit = 0;
  // A page that does not exist gives an error, yet the limit is still filled in, with the default,
  // as there is no page to weigh.
  EXPECT_EQ(torvane_pixel_limit(bars_opened.picture.get(), 3, &limit), TORVANE_ERR_NO_SUCH_PAGE);
  EXPECT_EQ(limit, TORVANE_DEFAULT_MAX_PIXELS);
}

// 48 bytes that declare a page of 262136 x 32767 pixels, its rows starting
// inside the file: refused at full size, drawn as a thumbnail.
TEST(ApiPixelLimit, ABombIsRefusedAtFullSizeAndDrawnAsAThumbnail) {
  const Bytes bomb = koru_header({.kind = 0x25,
                                  .row_bytes = 32767,
                                  .rows = 32767,
                                  .pages = 1,
                                  .page_stride = 4,
                                  .table_start = 48,
                                  .table_end = 40});
  // The header is the whole file: not one byte of the page it declares is there.
  ASSERT_EQ(bomb.size(), 48u);
  Opened opened = open_memory(bomb);
  ASSERT_EQ(opened.status, TORVANE_OK);
  torvane_picture* picture = opened.picture.get();
  int width, height;
  EXPECT_EQ(torvane_page_size(picture, 1, 0, &width, &height), TORVANE_ERR_OVER_PIXEL_LIMIT);
  // The size is told along with the refusal, so a caller can say how large the page would be or
  // choose a thumbnail.
  EXPECT_EQ(width, 32767 * 8);
  EXPECT_EQ(height, 32767);
  torvane_image image;
  EXPECT_EQ(torvane_start_page(picture, 1, nullptr, &image), TORVANE_ERR_OVER_PIXEL_LIMIT);

  ASSERT_EQ(torvane_page_size(picture, 1, 128, &width, &height), TORVANE_OK);
  EXPECT_EQ(width, 128);
  // The page is 8 times as wide as high, 262136 to 32767, so 128 across leaves exactly 16 rows.
  EXPECT_EQ(height, 16);
  Bytes rgb(size_t{128} * 16 * 3);
  EXPECT_EQ(torvane_draw_page_rgb(picture, 1, 128, rgb.data(), 128 * 3), TORVANE_OK);

  // The limit is the caller's: lowered, it refuses the thumbnail too.
  ASSERT_EQ(torvane_set_max_pixels(picture, 128 * 16 - 1), TORVANE_OK);
  EXPECT_EQ(torvane_draw_page_rgb(picture, 1, 128, rgb.data(), 128 * 3),
            TORVANE_ERR_OVER_PIXEL_LIMIT);
  // The thumbnail has 2048 pixels. A limit of 2047 refuses it and one of 2048 lets it through, so
  // the limit itself is still allowed; and the refusal before does not stick to the picture.
  ASSERT_EQ(torvane_set_max_pixels(picture, 128 * 16), TORVANE_OK);
  EXPECT_EQ(torvane_draw_page_rgb(picture, 1, 128, rgb.data(), 128 * 3), TORVANE_OK);
}

// ---- A .DAT's shape -------------------------------------------------------

// A three-plane KORU picture of PAGES x ROWS x ROW_BYTES, with a one-record
// table, as torvane-png's tests make them.
Bytes koru_of_shape(int pages, int rows, int row_bytes) {
  // The bytes of one page's planes. Each page is preceded by 4 zeros, which is why the stride is
  // page + 4; for 257 pages of 1 x 1 a page is 3 bytes, the stride 7 and the file 52 + 257 * 7 =
  // 1851 bytes.
  const int page = 3 * rows * row_bytes;
  Bytes bytes = koru_header({.row_bytes = row_bytes,
                             .rows = rows,
                             .pages = pages,
                             .page_stride = page + 4,
                             .table_start = 48,
                             .table_end = 52});
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0, 0});
  for (int p = 0; p < pages; ++p) {
    bytes.insert(bytes.end(), 4, 0);
    for (int i = 0; i < page; ++i) bytes.push_back(static_cast<uint8_t>(p * 31 + i * 7 + 1));
  }
  return bytes;
}

// Lists the shapes as "pages x rows x bytes" in the library's order, which the tests compare as
// well. The status is left out, because shapes are listed for an ambiguous .DAT too.
std::string shapes_text(torvane_picture* picture) {
  torvane_dat_shape shapes[8];
  size_t count = 0;
  torvane_dat_shapes(picture, shapes, 8, &count);
  std::string text;
  // `count` may be larger than the room given, so the loop also stops at the array's 8.
  for (size_t i = 0; i < count && i < 8; ++i) {
    if (!text.empty()) text += ", ";
    text += std::to_string(shapes[i].pages) + "x" + std::to_string(shapes[i].rows) + "x" +
            std::to_string(shapes[i].row_bytes);
  }
  return text;
}

TEST(ApiDatShapes, TheRulesAskedForAndTheKoruPictureBesideSettleTheShape) {
  struct Shape {
    int pages, rows, row_bytes;
  };
  struct Case {
    const char* what;
    // The KORU picture that the .DAT is converted from, and so the true shape, which the .DAT
    // alone may not settle.
    Shape made;
    Shape asked;  // 0: left open; all 0: nothing asked
    bool koru_beside;
    torvane_status status;
    const char* shapes;  // what torvane_dat_shapes lists
    // Which rule settled the shape, as the info tells it; none where it stayed open.
    int rule;
    bool wants_koru;
  };
  // 257 is prime, so 257x1x1 can be read in just three ways: the 257 is the pages, the rows or the
  // row's bytes. Asking for 1 page leaves two of them, of which one is plausible; asking for 1
  // byte a row leaves two that stay ambiguous; asking for 2 pages fits none, and all three are
  // listed again.
  const Case cases[] = {
      {"the only fit",
       {1000, 200, 40},
       {},
       false,
       TORVANE_OK,
       "1000x200x40",
       TORVANE_SHAPE_ONLY_FIT,
       false},
      {"the plausible one",
       {257, 200, 40},
       {},
       false,
       TORVANE_OK,
       "257x200x40",
       TORVANE_SHAPE_PLAUSIBLE,
       true},
      {"ambiguous",
       {257, 1, 1},
       {},
       false,
       TORVANE_ERR_SHAPE_AMBIGUOUS,
       "1x257x1, 257x1x1, 1x1x257",
       TORVANE_SHAPE_NONE,
       true},
      {"the KORU picture beside",
       {257, 1, 1},
       {},
       true,
       TORVANE_OK,
       "257x1x1",
       TORVANE_SHAPE_KORU_BESIDE,
       false},
      {"asked for pages",
       {257, 1, 1},
       {257, 0, 0},
       false,
       TORVANE_OK,
       "257x1x1",
       TORVANE_SHAPE_ASKED,
       false},
      {"asked, then the plausible",
       {257, 1, 1},
       {1, 0, 0},
       false,
       TORVANE_OK,
       "1x257x1",
       TORVANE_SHAPE_PLAUSIBLE,
       true},
      {"asked, still ambiguous",
       {257, 1, 1},
       {0, 0, 1},
       false,
       TORVANE_ERR_SHAPE_AMBIGUOUS,
       "1x257x1, 257x1x1",
       TORVANE_SHAPE_NONE,
       true},
      {"asked for what fits none",
       {257, 1, 1},
       {2, 0, 0},
       false,
       TORVANE_ERR_SHAPE_UNMATCHED,
       "1x1x257, 1x257x1, 257x1x1",
       TORVANE_SHAPE_NONE,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes koru = koru_of_shape(c.made.pages, c.made.rows, c.made.row_bytes);
    Opened koru_opened = open_memory(koru);
    ASSERT_EQ(koru_opened.status, TORVANE_OK);
    const Bytes dat = convert(koru_opened.picture.get());
    Opened opened = open_memory(dat);
    torvane_picture* picture = opened.picture.get();
    torvane_status status = opened.status;
    // With nothing asked, the status of the open itself is what the case expects.
    if (c.asked.pages || c.asked.rows || c.asked.row_bytes)
      status = torvane_set_dat_shape(picture, c.asked.pages, c.asked.rows, c.asked.row_bytes);
    if (c.koru_beside) {
      // The library has to ask for the picture beside before it is given; only its 48 header bytes
      // are handed over, which is enough for the shape.
      ASSERT_EQ(torvane_wants_koru_beside(picture), 1);
      status = torvane_set_koru_beside(picture, koru.data(), 48);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(shapes_text(picture), c.shapes);
    torvane_info info;
    EXPECT_EQ(torvane_get_info(picture, &info), c.status);
    EXPECT_EQ(info.kind, TORVANE_DAT);
    EXPECT_EQ(info.dat_shape, c.rule);
    EXPECT_EQ(torvane_wants_koru_beside(picture), c.wants_koru ? 1 : 0);
    if (c.status == TORVANE_OK) {
      // atoi stops at the first x and so reads the pages of the first shape listed: "1x257x1"
      // gives 1. This holds because a settled shape is the only one in its row.
      EXPECT_EQ(info.pages, atoi(c.shapes));
    }
  }
}

TEST(ApiDatShapes, AKoruPictureBesideThatDisagreesOrIsNoneSettlesNothing) {
  const Bytes koru = koru_of_shape(257, 1, 1);
  // The temporary picture lives until the whole expression is done, so it is still open while
  // convert() runs; its bytes are in `koru`, which outlives it.
  const Bytes dat = convert(open_memory(koru).picture.get());
  Opened opened = open_memory(dat);
  ASSERT_EQ(opened.status, TORVANE_ERR_SHAPE_AMBIGUOUS);
  const Bytes other = koru_of_shape(3, 5, 7);
  // A real KORU picture, but of 3 x 5 x 7, which does not fit this .DAT: the shape stays as
  // ambiguous as before.
  EXPECT_EQ(torvane_set_koru_beside(opened.picture.get(), other.data(), other.size()),
            TORVANE_ERR_SHAPE_AMBIGUOUS);
  const Bytes junk(48, 'x');
  EXPECT_EQ(torvane_set_koru_beside(opened.picture.get(), junk.data(), junk.size()),
            TORVANE_ERR_NOT_KORU);
  // One byte short of a header, so it counts as no KORU picture, although the same bytes were
  // accepted as one above.
  EXPECT_EQ(torvane_set_koru_beside(opened.picture.get(), other.data(), 47), TORVANE_ERR_NOT_KORU);
}

// A KORU picture has no shape to choose: asking for one, or handing over a
// KORU picture beside it, changes nothing, and a page being drawn goes on.
TEST(ApiDatShapes, AKoruPicturesDrawingInProgressIsLeftAlone) {
  const Bytes bars = sample("BARS4.KRU");
  const torvane_draw_options options{0, 1, 1, TORVANE_PIXELS_RGB};
  Opened whole = open_memory(bars);
  const Drawn expected = draw(whole.picture.get(), 2, options);
  ASSERT_EQ(expected.status, TORVANE_OK);
  const Bytes beside = sample("BARS3.KRU");
  const std::function<torvane_status(torvane_picture*)> calls[] = {
      [](torvane_picture* picture) { return torvane_set_dat_shape(picture, 1, 200, 40); },
      [](torvane_picture* picture) { return torvane_set_dat_shape(picture, 0, 0, 0); },
      [&](torvane_picture* picture) {
        return torvane_set_koru_beside(picture, beside.data(), beside.size());
      },
  };
  // A new picture for each call, so that an effect of one cannot hide that of another.
  for (const auto& call : calls) {
    Opened opened = open_memory(bars);
    torvane_picture* picture = opened.picture.get();
    torvane_image image;
    ASSERT_EQ(torvane_start_page(picture, 2, &options, &image), TORVANE_OK);
    Bytes pixels, row(image.row_size);
    uint32_t alike = 0;
    // One row is read before the call and the rest after it, so the call falls in the middle of
    // the page. Asking for one row at a time keeps `alike` at 1.
    ASSERT_EQ(torvane_read_rows(picture, row.data(), 1, &alike), TORVANE_OK);
    pixels.insert(pixels.end(), row.begin(), row.end());
    EXPECT_EQ(call(picture), TORVANE_OK);
    for (uint32_t y = 1; y < image.height; ++y) {
      ASSERT_EQ(torvane_read_rows(picture, row.data(), 1, &alike), TORVANE_OK) << y;
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
    // A page started again, or moved to another place, would give other rows here than the
    // undisturbed drawing.
    EXPECT_EQ(pixels, expected.pixels);
  }
}

// ---- Names ----------------------------------------------------------------

TEST(ApiNames, TheConvertersNamesFitOrAreRefused) {
  struct Case {
    const char* name;
    // The room for each name, the closing zero included: "PIC.KRU" has 7 characters and needs 8.
    size_t room;
    torvane_status status;
    const char* koru;
    const char* dat;
  };
  const Case cases[] = {
      {"PIC", 64, TORVANE_OK, "PIC.KRU", "PIC.DAT"},
      {"../pics.v1/PIC.X", 64, TORVANE_OK, "../pics.v1/PIC.KRU", "../pics.v1/PIC.DAT"},
      {"pic.kru", 64, TORVANE_OK, "pic.KRU", "pic.DAT"},
      {"PIC", 8, TORVANE_OK, "PIC.KRU", "PIC.DAT"},  // just room for the zero
      {"PIC", 7, TORVANE_ERR_INVALID_ARGUMENT, "", ""},
      {"PIC", 0, TORVANE_ERR_INVALID_ARGUMENT, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.room));
    // One byte more than the library is told of, so that even a room of 0 comes with a pointer
    // that is not null and the refusal is due to the size.
    std::vector<char> koru(c.room + 1, '\0'), dat(c.room + 1, '\0');
    EXPECT_EQ(torvane_names(c.name, koru.data(), c.room, dat.data(), c.room), c.status);
    if (c.status != TORVANE_OK) continue;
    EXPECT_STREQ(koru.data(), c.koru);
    EXPECT_STREQ(dat.data(), c.dat);
  }
  char dat[16];
  // A null buffer with no room leaves that name out; the other is still given.
  EXPECT_EQ(torvane_names("PIC", nullptr, 0, dat, sizeof dat), TORVANE_OK);
  EXPECT_STREQ(dat, "PIC.DAT");
}

TEST(ApiNames, PickNameFindsTheOneNameThatDiffersOnlyInCase) {
  struct Case {
    const char* wanted;
    std::vector<const char*> names;
    // The index in `names`, or -1 where no name fits, more than one does or the list holds a null.
    int picked;
  };
  const Case cases[] = {
      {"PIC.KRU", {"a", "pic.kru"}, 1},
      {"PIC.KRU", {"PIC.KRU"}, 0},
      {"PIC.KRU", {"pic.kru", "PIC.KRU"}, 1},   // the exact name, where it is there
      {"PIC.KRU", {"pic.kru", "Pic.Kru"}, -1},  // two that differ only in case
      {"PIC.KRU", {"PIC.DAT", "PIC.KRUX"}, -1},
      {"PIC.KRU", {}, -1},
      {"PIC.KRU", {"pic.kru", nullptr}, -1},
      {"PIC.KRU", {"PIC.KRU", nullptr}, -1},  // a NULL after the exact name is still wrong
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    EXPECT_EQ(torvane_pick_name(c.wanted, c.names.data(), c.names.size()), c.picked);
  }
}

// ---- Converting: the writer's callbacks -----------------------------------

TEST(ApiConvert, ProgressCancelsAndWriterFailuresCarryTheirErrno) {
  const Bytes bars = sample("BARS4.KRU");
  // The .DAT of an undisturbed conversion, compared both with the good case and with the second
  // try after each failure.
  const Bytes expected = convert(open_memory(bars).picture.get());
  struct Case {
    const char* what;
    int cancel_at_page;
    int failing_write;
    int write_error;
    int begin_error;
    torvane_status status;
    int error_number;
    size_t progress_calls;
  };
  const Case cases[] = {
      {"all well", 0, 0, 0, 0, TORVANE_OK, 0, 2},
      {"cancelled before page 1", 1, 0, 0, 0, TORVANE_ERR_CANCELLED, 0, 1},
      {"cancelled before page 2", 2, 0, 0, 0, TORVANE_ERR_CANCELLED, 0, 2},
      {"the first write fails", 0, 1, ENOSPC, 0, TORVANE_ERR_WRITE, ENOSPC, 0},
      {"begin refuses", 0, 0, 0, EFBIG, TORVANE_ERR_WRITE, EFBIG, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened = open_memory(bars);
    MemoryWriter memory;
    memory.cancel_at_page = c.cancel_at_page;
    memory.failing_write = c.failing_write;
    memory.error = c.write_error;
    memory.begin_error = c.begin_error;
    // Made after the fields above are set, though the callbacks read them through `user` at each
    // call and would see later changes as well.
    const torvane_writer writer = memory.writer();
    EXPECT_EQ(torvane_convert(opened.picture.get(), &writer), c.status);
    EXPECT_EQ(torvane_error_number(opened.picture.get()), c.error_number);
    EXPECT_GE(memory.progress.size(), c.progress_calls > 0 ? 1u : 0u);
    // Pages are announced from 1 and in order, each with the total of 2, up to the one at which
    // the conversion stopped.
    for (size_t i = 0; i < memory.progress.size(); ++i)
      EXPECT_EQ(memory.progress[i], std::make_pair(static_cast<int>(i) + 1, 2));
    if (c.status == TORVANE_OK) {
      EXPECT_EQ(memory.bytes, expected);
    }
    // begin comes before the first write, so a writer that refuses the size there has nothing to
    // undo.
    if (c.begin_error != 0) {
      EXPECT_EQ(memory.writes, 0) << "written after begin refused";
    }
    // A writer's failure is the writer's: the picture converts again.
    EXPECT_EQ(convert(opened.picture.get()), expected);
  }
}

TEST(ApiConvert, OnlyKoruPicturesConvertWhateverTheirDrawingStatus) {
  const Bytes bars = sample("BARS3.KRU");
  const Bytes dat = convert(open_memory(bars).picture.get());
  // A whole header that declares no pages: nothing to draw, but still a KORU picture, and it
  // converts.
  const Bytes no_pages = koru_header({.pages = 0, .table_start = 48, .table_end = 48});
  struct Case {
    const char* what;
    Bytes bytes;
    torvane_status status;
  };
  // The cut header opens with a status of its own, TORVANE_ERR_KORU_HEADER_CUT, yet converting it
  // answers as for junk: whatever is not a complete KORU header is not KORU here.
  const Case cases[] = {
      {"a .DAT", dat, TORVANE_ERR_NOT_KORU},
      {"junk", Bytes(100, 'x'), TORVANE_ERR_NOT_KORU},
      {"a KORU header cut", Bytes(bars.begin(), bars.begin() + 30), TORVANE_ERR_NOT_KORU},
      {"a KORU picture of no pages", no_pages, TORVANE_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Needs no starting value, as convert() sets it whenever it is given the pointer.
    torvane_status status;
    convert(open_memory(c.bytes).picture.get(), &status);
    EXPECT_EQ(status, c.status);
  }
}

}  // namespace
}  // namespace torvane
