#include "png_run.h"

#include <torvane/torvane.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/bounds.h"
#include "common/target_writer.h"
#include "files/koru_beside.h"
#include "messages/messages.h"
#include "names/paths.h"
#include "png/page_image.h"
#include "png/png_writer.h"
#include "png_options.h"
#include "png_texts.h"
#include "pnm_writer.h"
#include "version.h"

namespace torvane {

namespace {

constexpr char kProgram[] = "torvane-png";
// libpng hands over its output a few kilobytes at a time.
constexpr size_t kImageWriteBuffer = 64 * 1024;
// Named in messages and in the images' names, for input read from "-".
constexpr char kStandardInputName[] = "-";
constexpr char kStandardInputStem[] = "stdin";

IoResult say(OutputSink& sink, const std::string& text) {
  return sink.write(text.data(), text.size());
}

void complain(OutputSink& errors, const std::string& input, const std::string& reason) {
  static_cast<void>(say(errors, std::string(kProgram) + ": " + input + ": " + reason + "\n"));
}

// "what failed: cause", the cause as the system words errno.
std::string failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// What a run that ran out of memory says, as where C++ below it threw.
std::string out_of_memory() { return failure(_("cannot draw"), ENOMEM); }

struct PictureCloser {
  void operator()(torvane_picture* picture) const { torvane_close(picture); }
};
using Picture = std::unique_ptr<torvane_picture, PictureCloser>;

// The C library's reads, from a source of the file seam.
int read_source(void* user, uint64_t offset, void* into, size_t count, size_t* got) {
  const int64_t read =
      static_cast<ByteSource*>(user)->read_at(offset, static_cast<uint8_t*>(into), count);
  *got = read > 0 ? static_cast<size_t>(read) : 0;
  return read < 0 ? static_cast<int>(-read) : 0;
}

std::string request_text(const DatShapeOptions& request) {
  std::string text;
  auto add = [&](const char* option, const std::optional<int32_t>& value) {
    if (value) text += std::string(text.empty() ? "" : " ") + option + " " + std::to_string(*value);
  };
  add("--pages", request.pages);
  add("--rows", request.rows);
  add("--row-bytes", request.row_bytes);
  return text;
}

// Why the picture, opened with `status`, cannot be drawn; a choice among
// a .DAT's shapes is worded with the options that make it.
std::string layout_problem_text(const torvane_picture* picture, torvane_status status,
                                const torvane_info& info, const DatShapeOptions& request) {
  switch (status) {
    case TORVANE_ERR_SHAPE_AMBIGUOUS:
      return format_text(_("several shapes fit (pages x rows x row bytes): %s; "
                           "choose one with --pages, --rows or --row-bytes"),
                         shapes_text(listed_shapes(picture)).c_str());
    case TORVANE_ERR_SHAPE_UNMATCHED:
      return format_text(
          _("no shape fits %s; the shapes that fit are (pages x rows x row bytes): %s"),
          request_text(request).c_str(), shapes_text(listed_shapes(picture)).c_str());
    case TORVANE_ERR_NO_MEMORY:
      return out_of_memory();
    default:
      return picture_problem_text(status, info, torvane_error_number(picture));
  }
}

// "3" or "3 to 5, 9".
std::string page_ranges_text(const std::vector<int32_t>& pages) {
  std::string text;
  for (size_t i = 0; i < pages.size();) {
    size_t last = i;
    while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    // TRANSLATORS: a run of pages in a list such as "3 to 5, 9".
    text += last > i ? format_text(_("%d to %d"), pages[i], pages[last]) : std::to_string(pages[i]);
    i = last + 1;
  }
  return text;
}

struct Drawing {
  const PngOptions& options;
  FileSystem& files;
  OutputSink& errors;
  PngWriter& png;  // one for every page, so that each page's memory serves the next
};

// Where page `page` goes, and under what name it is reported.
struct PageTarget {
  CreatedTarget created;
  std::string name;
};

PageTarget page_target(const Drawing& drawing, const std::string& input, int32_t page,
                       int32_t pages, const std::string& extension) {
  const PngOptions& options = drawing.options;
  if (options.output) {
    if (*options.output == "-") return {drawing.files.standard_output(), _("standard output")};
    return {drawing.files.open_in_place(*options.output), *options.output};
  }
  if (options.output_dir) {
    const std::string stem =
        input == kStandardInputName ? kStandardInputStem : last_component(input);
    const std::string name =
        *options.output_dir + "/" + page_png_name(stem, page, pages, extension);
    return {drawing.files.create_target(name), name};
  }
  const std::string name = page_png_name(input, page, pages, extension);
  return {drawing.files.create_target(name), name};
}

// An input opened, with the size it had when it was opened.
struct OpenedPicture {
  OpenedSource opened;
  uint64_t size = 0;
};

// Opens `input`, or standard input for "-"; on failure says why.
std::optional<OpenedPicture> open_picture(const Drawing& drawing, const std::string& input) {
  OpenedPicture picture;
  picture.opened = input == kStandardInputName ? drawing.files.standard_input()
                                               : drawing.files.open_source(input);
  if (!picture.opened.source) {
    complain(drawing.errors, input,
             picture.opened.error == EFBIG
                 ? format_text(_("more than %llu MiB, the most read from standard input, a "
                                 "pipe or a device"),
                               static_cast<unsigned long long>(kHeldSourceLimit >> 20))
                 : failure(_("cannot open"), picture.opened.error));
    return std::nullopt;
  }
  const int64_t size = picture.opened.source->size();
  if (size < 0) {
    complain(drawing.errors, input, failure(_("cannot read"), static_cast<int>(-size)));
    return std::nullopt;
  }
  picture.size = static_cast<uint64_t>(size);
  return picture;
}

// The picture, read through the C library as far as its pages' shape,
// settled as the options ask; on failure says why and gives nothing.
Picture lay_out_picture(const Drawing& drawing, const std::string& input, ByteSource& source,
                        uint64_t size, torvane_info& info) {
  torvane_picture* opened = nullptr;
  torvane_status status = torvane_open_reader(size, read_source, &source, &opened);
  Picture picture(opened);
  bool memory_failed = status == TORVANE_ERR_NO_MEMORY;
  const DatShapeOptions& shape = drawing.options.shape;
  if (picture && !shape.empty()) {
    status = torvane_set_dat_shape(picture.get(), shape.pages.value_or(0), shape.rows.value_or(0),
                                   shape.row_bytes.value_or(0));
    memory_failed = memory_failed || status == TORVANE_ERR_NO_MEMORY;
  }
  // Asked only where a .DAT's header and size leave a choice, or to say
  // what its pages really were.
  if (picture && input != kStandardInputName && torvane_wants_koru_beside(picture.get())) {
    if (const std::vector<uint8_t> header = koru_header_beside(drawing.files, input);
        !header.empty()) {
      // A file that is no KORU picture leaves the shape as it was.
      status = torvane_set_koru_beside(picture.get(), header.data(), header.size());
      memory_failed = memory_failed || status == TORVANE_ERR_NO_MEMORY;
    }
  }
  if (memory_failed || !picture) {
    complain(drawing.errors, input, out_of_memory());
    return nullptr;
  }
  status = torvane_get_info(picture.get(), &info);
  if (status != TORVANE_OK) {
    complain(drawing.errors, input, layout_problem_text(picture.get(), status, info, shape));
    return nullptr;
  }
  return picture;
}

// What is wrong with drawing this picture as the options ask, or empty.
std::string unfit_request(const Drawing& drawing, const std::string& input,
                          const torvane_info& info) {
  const PngOptions& options = drawing.options;
  // Written in place, the picture itself would be emptied before it is read.
  if (options.output && *options.output != "-" && input != kStandardInputName &&
      drawing.files.same_file(input, *options.output))
    return format_text(_("-o %s is the picture itself"), options.output->c_str());
  if (options.page && *options.page > info.pages)
    return format_text(P_("no page %d: the picture has %d page",
                          "no page %d: the picture has %d pages", info.pages),
                       *options.page, info.pages);
  return "";
}

// The rows of the page that torvane_start_page began, in runs.
class LibraryRows {
 public:
  explicit LibraryRows(torvane_picture* picture) : picture_(picture) {}

  uint32_t next(uint8_t* row, uint32_t most) {
    uint32_t rows = 0;
    status_ = torvane_read_rows(picture_, row, most, &rows);
    return status_ == TORVANE_OK ? rows : 0;
  }
  // Why the last rows could not be had.
  torvane_status status() const { return status_; }

 private:
  torvane_picture* picture_;
  torvane_status status_ = TORVANE_OK;
};

// Draws page `page`, which torvane_start_page began as `drawn`, into its
// target; on failure says why.
bool draw_page(const Drawing& drawing, const std::string& input, torvane_picture* picture,
               const torvane_image& drawn, int32_t page, int32_t pages) {
  const PngOptions& options = drawing.options;
  ImageRows image;
  if (!page_image_of(drawn, image.image)) {
    complain(drawing.errors, input, failure(_("cannot draw"), EINVAL));
    return false;
  }
  LibraryRows rows(picture);
  image.next_rows = [&rows](uint8_t* row, uint32_t most) { return rows.next(row, most); };
  const std::string extension =
      options.format == ImageFormat::kPng ? ".png" : pnm_extension(image.image.pixels);
  PageTarget target = page_target(drawing, input, page, pages, extension);
  if (!target.created.target) {
    complain(
        drawing.errors, input,
        failure(format_text(_("cannot create %s"), target.name.c_str()), target.created.error));
    return false;
  }
  TargetWriter out(*target.created.target, kImageWriteBuffer);
  ImageOutcome outcome =
      options.format == ImageFormat::kPng ? drawing.png.write(image, out) : write_pnm(image, out);
  if (outcome == ImageOutcome::kDone && !out.finish().ok()) outcome = ImageOutcome::kWriteFailed;
  switch (outcome) {
    case ImageOutcome::kDone:
      return true;
    case ImageOutcome::kReadFailed:
      complain(drawing.errors, input,
               rows.status() == TORVANE_ERR_NO_MEMORY
                   ? out_of_memory()
                   : failure(_("cannot read"), torvane_error_number(picture)));
      return false;
    case ImageOutcome::kWriteFailed:
      complain(drawing.errors, input,
               failure(format_text(_("cannot write %s"), target.name.c_str()), out.error()));
      return false;
    case ImageOutcome::kLibraryFailed:
      complain(drawing.errors, input,
               format_text(_("the PNG encoder failed on %s"), target.name.c_str()));
      return false;
  }
  return false;
}

// Draws the pages of `input` that the options ask for; on failure says why
// and returns false.
bool draw_picture(const Drawing& drawing, const std::string& input) {
  std::optional<OpenedPicture> opened = open_picture(drawing, input);
  if (!opened) return false;
  torvane_info info{};
  const Picture picture =
      lay_out_picture(drawing, input, *opened->opened.source, opened->size, info);
  if (!picture) return false;
  if (const std::string what = unfit_request(drawing, input, info); !what.empty()) {
    complain(drawing.errors, input, what);
    return false;
  }
  // One page to a file; every page where each has a file of its own, or
  // where netpbm images follow each other down standard output.
  const PngOptions& options = drawing.options;
  const bool every_page =
      !options.page &&
      (!options.output || (*options.output == "-" && options.format == ImageFormat::kPnm));
  const int32_t first = options.page.value_or(1);
  const int32_t last = every_page ? info.pages : first;

  // Checked before anything is written: a header of a few bytes can
  // declare billions of pixels, and the image drawn is what would be made.
  torvane_set_max_pixels(picture.get(), options.max_pixels);
  const torvane_draw_options draw_options{static_cast<int>(options.size.value_or(0)),
                                          static_cast<int>(options.scale_x),
                                          static_cast<int>(options.scale_y), TORVANE_PIXELS_EXACT};
  std::vector<int32_t> past_end;
  for (int32_t page = first; page <= last; ++page) {
    torvane_image drawn{};
    const torvane_status status = torvane_start_page(picture.get(), page, &draw_options, &drawn);
    switch (status) {
      case TORVANE_OK:
        if (!draw_page(drawing, input, picture.get(), drawn, page, info.pages)) return false;
        break;
      case TORVANE_ERR_PAGE_PAST_END:
        past_end.push_back(page);
        break;
      case TORVANE_ERR_OVER_PIXEL_LIMIT:
        complain(
            drawing.errors, input,
            format_text(_("%s; --max-pixels raises it"),
                        over_pixel_limit_text(page, static_cast<int>(drawn.width),
                                              static_cast<int>(drawn.height), options.max_pixels)
                            .c_str()));
        return false;
      default:
        complain(drawing.errors, input, layout_problem_text(picture.get(), status, info, {}));
        return false;
    }
  }
  if (!past_end.empty()) {
    complain(drawing.errors, input,
             format_text(P_("page %s lies past the end of the file",
                            "pages %s lie past the end of the file", past_end.size()),
                         page_ranges_text(past_end).c_str()));
    return false;
  }
  return true;
}

// What is wrong with a command line that parsed, or empty.
std::string misuse(const PngOptions& options) {
  if (options.output && options.output_dir) return _("-o and --output-dir do not go together");
  if (options.size && (options.scale_x != 1 || options.scale_y != 1))
    return _("--size and --scale do not go together");
  if (options.output && options.inputs.size() > 1) return _("-o takes one FILE");
  int standard_inputs = 0;
  for (const std::string& input : options.inputs) standard_inputs += input == kStandardInputName;
  if (standard_inputs > 1) return _("standard input (-) can be read only once");
  if (standard_inputs == 1 && !options.output && !options.output_dir)
    return _("standard input (-) needs -o FILE or --output-dir DIR");
  return "";
}

int usage_error(OutputSink& errors, const std::string& what) {
  static_cast<void>(
      say(errors, std::string(kProgram) + ": " + what + "\n" +
                      format_text(_("Try '%s --help' for more information.\n"), kProgram)));
  return kPngExitFailure;
}

// Prints --help or --version; a failed write is a failure, as GNU's
// programs have it.
int print_information(OutputSink& output, OutputSink& errors, const std::string& text) {
  const IoResult written = say(output, text);
  if (written.ok()) return kPngExitSuccess;
  static_cast<void>(
      say(errors, std::string(kProgram) + ": " + failure(_("write error"), written.error) + "\n"));
  return kPngExitFailure;
}

}  // namespace

void use_the_users_language() {
  std::setlocale(LC_ALL, "");
#if TORVANE_NLS
  bind_text_domain(kPngTextDomain, TORVANE_INSTALLED_LOCALEDIR, false);
  textdomain(kPngTextDomain);
  use_message_domain(kPngTextDomain);
#endif
}

int run_torvane_png(const std::vector<std::string>& arguments, FileSystem& files,
                    OutputSink& output, OutputSink& errors) {
  const ParsedOptions parsed = parse_png_options(arguments);
  if (!parsed.error.empty()) return usage_error(errors, parsed.error);
  const PngOptions& options = parsed.options;
  if (options.help) return print_information(output, errors, png_help_text());
  if (options.version)
    return print_information(output, errors,
                             std::string(kProgram) + " (torvane) " TORVANE_VERSION "\n" +
                                 _("Copyright (C) 2026 the torvane developers.\n"
                                   "License MIT: <https://opensource.org/licenses/MIT>.\n"
                                   "This is free software: you are free to change and "
                                   "redistribute it.\n"
                                   "There is NO WARRANTY, to the extent permitted by law.\n"));
  if (options.inputs.empty()) return usage_error(errors, _("no FILE given"));
  if (const std::string what = misuse(options); !what.empty()) return usage_error(errors, what);

  // Made before the first picture is read, as mkdir -p DIR would make it.
  if (options.output_dir) {
    if (const int error = files.make_directories(*options.output_dir); error != 0) {
      complain(errors, *options.output_dir, failure(_("cannot create directory"), error));
      return kPngExitFailure;
    }
  }

  PngWriter png;
  const Drawing drawing{options, files, errors, png};
  bool all_drawn = true;
  for (const std::string& input : options.inputs) {
    try {
      all_drawn = draw_picture(drawing, input) && all_drawn;
    } catch (const std::bad_alloc&) {
      // What was being written is discarded as the stack unwinds; the next
      // picture may well fit.
      complain(errors, input, failure(_("cannot draw"), ENOMEM));
      all_drawn = false;
    }
  }
  return all_drawn ? kPngExitSuccess : kPngExitFailure;
}

}  // namespace torvane
