#include "png_run.h"

#include <torvane/torvane.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/target_writer.h"
#include "messages/messages.h"
#include "names/paths.h"
#include "png/page_image.h"
#include "png/png_writer.h"
#include "png_options.h"
#include "png_picture.h"
#include "png_texts.h"
#include "pnm_writer.h"
#include "version.h"

namespace torvane {

namespace {

constexpr char kProgram[] = "torvane-png";
// libpng hands over its output a few kilobytes at a time.
constexpr size_t kImageWriteBuffer = 64 * 1024;
constexpr char kStandardInputStem[] = "stdin";
IoResult say(OutputSink& sink, const std::string& text) {
  return sink.write(text.data(), text.size());
}

void complain(OutputSink& errors, const std::string& input, const std::string& reason) {
  static_cast<void>(say(errors, std::string(kProgram) + ": " + input + ": " + reason + "\n"));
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
  std::string problem;
  std::optional<OpenedPicture> opened = open_picture(drawing.files, input, problem);
  if (!opened) {
    complain(drawing.errors, input, problem);
    return false;
  }
  torvane_info info{};
  const Picture picture = lay_out_picture(drawing.files, drawing.options.shape, input,
                                          *opened->opened.source, opened->size, info, problem);
  if (!picture) {
    complain(drawing.errors, input, problem);
    return false;
  }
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
                        over_pixel_limit_text(picture.get(), page, static_cast<int>(drawn.width),
                                              static_cast<int>(drawn.height))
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

#if defined(LC_MESSAGES)
// The locale that the environment names for messages, as setlocale reads
// it: LC_ALL, else LC_MESSAGES, else LANG; empty for none.
std::string locale_of_messages() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* locale = std::getenv(variable);
    if (locale != nullptr && *locale != '\0') return locale;
  }
  return "";
}

// Whether `locale` is the C locale under any of its names, none included.
bool names_the_c_locale(const std::string& locale) {
  return locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}
#endif

}  // namespace

void use_the_users_language() {
#if defined(LC_MESSAGES)
  // In the C locale, C.UTF-8 and POSIX among its names, every text is
  // English and no code set is read: loading it would cost more than
  // drawing a small page.
  if (names_the_c_locale(locale_of_messages())) return;
  // The two categories that the texts need, their code set and their
  // language: the others would open a file each and are never read.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
#else
  // Windows names its locales otherwise, and has no LC_MESSAGES.
  std::setlocale(LC_ALL, "");
#endif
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
