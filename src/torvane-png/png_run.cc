#include "png_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "common/bounds.h"
#include "common/bytes.h"
#include "common/koru_format.h"
#include "common/source_reader.h"
#include "common/target_writer.h"
#include "draw/dat_shape.h"
#include "draw/image.h"
#include "draw/picture_layout.h"
#include "draw/picture_rows.h"
#include "names/names.h"
#include "names/paths.h"
#include "png_options.h"
#include "png_writer.h"
#include "pnm_writer.h"
#include "version.h"

namespace torvane {

namespace {

constexpr char kProgram[] = "torvane-png";
// libpng hands over its output a few kilobytes at a time.
constexpr size_t kImageWriteBuffer = 64 * 1024;
// Pictures are read a page at a time, not in the converter's large blocks:
// a process draws one thumbnail, and every page of memory it touches costs
// more than the few more reads of a large picture.
constexpr size_t kPictureReadBuffer = 32 * 1024;
// Named in messages and in the images' names, for input read from "-".
constexpr char kStandardInputName[] = "-";
constexpr char kStandardInputStem[] = "stdin";
// How many candidate shapes a refusal lists.
constexpr size_t kShapesListed = 12;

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

std::string shapes_text(const std::vector<DatShape>& shapes) {
  std::string text;
  for (size_t i = 0; i < shapes.size() && i < kShapesListed; ++i)
    text += (i > 0 ? ", " : "") + shape_text(shapes[i]);
  if (shapes.size() > kShapesListed)
    text += " and " + std::to_string(shapes.size() - kShapesListed) + " more";
  return text;
}

std::string request_text(const ShapeRequest& request) {
  std::string text;
  auto add = [&](const char* option, const std::optional<int32_t>& value) {
    if (value) text += std::string(text.empty() ? "" : " ") + option + " " + std::to_string(*value);
  };
  add("--pages", request.pages);
  add("--rows", request.rows);
  add("--row-bytes", request.row_bytes);
  return text;
}

std::string layout_problem_text(const LayoutResult& result, const ShapeRequest& request) {
  const std::vector<DatShape>& candidates = result.layout.candidates;
  switch (result.status) {
    case Status::kShapeAmbiguous:
      return "several shapes fit (pages x rows x row bytes): " + shapes_text(candidates) +
             "; choose one with --pages, --rows or --row-bytes";
    case Status::kShapeUnmatched:
      return "no shape fits " + request_text(request) +
             "; the shapes that fit are (pages x rows x row bytes): " + shapes_text(candidates);
    default:
      return picture_problem_text(result);
  }
}

// "page 3" or "pages 3 to 5, 9".
std::string page_ranges_text(const std::vector<int32_t>& pages) {
  std::string text;
  bool several = pages.size() > 1;
  for (size_t i = 0; i < pages.size();) {
    size_t last = i;
    while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1) ++last;
    text += (text.empty() ? "" : ", ") + std::to_string(pages[i]);
    if (last > i) text += " to " + std::to_string(pages[last]);
    i = last + 1;
  }
  return (several ? "pages " : "page ") + text;
}

// The header of the KORU picture that torvane would have read to write the
// .DAT `input`, where it lies beside it (ignoring ASCII case where no file
// has that name exactly).
std::optional<SourceHeader> koru_header_beside(const std::string& input, FileSystem& files) {
  OpenedSource opened = open_source_any_case(files, derive_names(input).source);
  if (!opened.source) return std::nullopt;
  SourceReader reader(*opened.source, kSourceHeaderSize);
  const KoruHeaderRead read = read_koru_header(reader);
  if (read.status != Status::kOk) return std::nullopt;
  return read.header;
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
    if (*options.output == "-") return {drawing.files.standard_output(), "standard output"};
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
                 ? "more than " + std::to_string(kHeldSourceLimit >> 20) +
                       " MiB, the most read from standard input, a pipe or a device"
                 : failure("cannot open", picture.opened.error));
    return std::nullopt;
  }
  const int64_t size = picture.opened.source->size();
  if (size < 0) {
    complain(drawing.errors, input, failure("cannot read", static_cast<int>(-size)));
    return std::nullopt;
  }
  picture.size = static_cast<uint64_t>(size);
  return picture;
}

// Where the picture's pages lie; on failure says why.
std::optional<PictureLayout> lay_out_picture(const Drawing& drawing, const std::string& input,
                                             SourceReader& source, uint64_t size) {
  // Asked only where a .DAT's header and size leave a choice, or to say
  // what its pages really were.
  KoruBeside koru_beside;
  if (input != kStandardInputName)
    koru_beside = [&] { return koru_header_beside(input, drawing.files); };
  LayoutResult result = read_picture_layout(source, size, drawing.options.shape, koru_beside);
  if (result.status != Status::kOk) {
    complain(drawing.errors, input, layout_problem_text(result, drawing.options.shape));
    return std::nullopt;
  }
  return std::move(result.layout);
}

// What is wrong with drawing this picture as the options ask, or empty.
std::string unfit_request(const Drawing& drawing, const std::string& input,
                          const PictureLayout& layout) {
  const PngOptions& options = drawing.options;
  // Written in place, the picture itself would be emptied before it is read.
  if (options.output && *options.output != "-" && input != kStandardInputName &&
      drawing.files.same_file(input, *options.output))
    return "-o " + *options.output + " is the picture itself";
  if (options.page && *options.page > layout.pages)
    return "no page " + std::to_string(*options.page) + ": the picture has " +
           std::to_string(layout.pages) + (layout.pages == 1 ? " page" : " pages");
  return "";
}

// The pages as the options ask them drawn: built once for every page of
// the picture, so that one page's buffers and weights serve the next.
ImageStream page_images(const PngOptions& options, PageRows& rows) {
  ImageStream image = enlarged(rows.stream(), options.scale_x, options.scale_y);
  if (options.size) image = shrunk_to_fit(std::move(image), *options.size);
  return image;
}

// Draws page `page` of `image` into its target; on failure says why.
bool draw_page(const Drawing& drawing, const std::string& input, const PictureLayout& layout,
               PageRows& rows, const ImageStream& image, SourceReader& source, int32_t page) {
  const PngOptions& options = drawing.options;
  // Checked before anything is written: a header of a few bytes can
  // declare billions of pixels, and this image is what would be made.
  if (!within_pixel_budget(image.spec.width, image.spec.height, options.max_pixels)) {
    complain(drawing.errors, input,
             "page " + std::to_string(page) + " is " + std::to_string(image.spec.width) + " x " +
                 std::to_string(image.spec.height) + " pixels, over the limit of " +
                 std::to_string(options.max_pixels) + "; --max-pixels raises it");
    return false;
  }
  const std::string extension =
      options.format == ImageFormat::kPng ? ".png" : pnm_extension(image.spec.kind);
  PageTarget target = page_target(drawing, input, page, layout.pages, extension);
  if (!target.created.target) {
    complain(drawing.errors, input, failure("cannot create " + target.name, target.created.error));
    return false;
  }
  TargetWriter out(*target.created.target, kImageWriteBuffer);
  rows.start_page(page);
  ImageOutcome outcome =
      options.format == ImageFormat::kPng ? drawing.png.write(image, out) : write_pnm(image, out);
  if (outcome == ImageOutcome::kDone && !out.finish().ok()) outcome = ImageOutcome::kWriteFailed;
  switch (outcome) {
    case ImageOutcome::kDone:
      return true;
    case ImageOutcome::kReadFailed:
      complain(drawing.errors, input, failure("cannot read", source.error()));
      return false;
    case ImageOutcome::kWriteFailed:
      complain(drawing.errors, input, failure("cannot write " + target.name, out.error()));
      return false;
    case ImageOutcome::kLibraryFailed:
      complain(drawing.errors, input, "the PNG encoder failed on " + target.name);
      return false;
  }
  return false;
}

// Draws the pages of `input` that the options ask for; on failure says why
// and returns false.
bool draw_picture(const Drawing& drawing, const std::string& input) {
  std::optional<OpenedPicture> picture = open_picture(drawing, input);
  if (!picture) return false;
  SourceReader source(*picture->opened.source, kPictureReadBuffer);
  const std::optional<PictureLayout> layout =
      lay_out_picture(drawing, input, source, picture->size);
  if (!layout) return false;
  if (const std::string what = unfit_request(drawing, input, *layout); !what.empty()) {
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
  const int32_t last = every_page ? layout->pages : first;

  PageRows rows(*layout, source);
  const ImageStream image = page_images(options, rows);
  std::vector<int32_t> past_end;
  for (int32_t page = first; page <= last; ++page) {
    if (rows.lies_past_end(page)) {
      past_end.push_back(page);
      continue;
    }
    if (!draw_page(drawing, input, *layout, rows, image, source, page)) return false;
  }
  if (!past_end.empty()) {
    complain(drawing.errors, input,
             page_ranges_text(past_end) + (past_end.size() > 1 ? " lie" : " lies") +
                 " past the end of the file");
    return false;
  }
  return true;
}

// What is wrong with a command line that parsed, or empty.
std::string misuse(const PngOptions& options) {
  if (options.output && options.output_dir) return "-o and --output-dir do not go together";
  if (options.size && (options.scale_x != 1 || options.scale_y != 1))
    return "--size and --scale do not go together";
  if (options.output && options.inputs.size() > 1) return "-o takes one FILE";
  int standard_inputs = 0;
  for (const std::string& input : options.inputs) standard_inputs += input == kStandardInputName;
  if (standard_inputs > 1) return "standard input (-) can be read only once";
  if (standard_inputs == 1 && !options.output && !options.output_dir)
    return "standard input (-) needs -o FILE or --output-dir DIR";
  return "";
}

int usage_error(OutputSink& errors, const std::string& what) {
  static_cast<void>(say(errors, std::string(kProgram) + ": " + what + "\nTry '" + kProgram +
                                    " --help' for more information.\n"));
  return kPngExitFailure;
}

// Prints --help or --version; a failed write is a failure, as GNU's
// programs have it.
int print_information(OutputSink& output, OutputSink& errors, const std::string& text) {
  const IoResult written = say(output, text);
  if (written.ok()) return kPngExitSuccess;
  static_cast<void>(
      say(errors, std::string(kProgram) + ": " + failure("write error", written.error) + "\n"));
  return kPngExitFailure;
}

}  // namespace

std::string page_png_name(const std::string& input, int32_t page, int32_t pages,
                          const std::string& extension) {
  std::string number = std::to_string(page);
  const size_t digits = std::to_string(pages).size();
  if (number.size() < digits) number.insert(0, digits - number.size(), '0');
  return input + "-" + number + extension;
}

int run_torvane_png(const std::vector<std::string>& arguments, FileSystem& files,
                    OutputSink& output, OutputSink& errors) {
  const ParsedOptions parsed = parse_png_options(arguments);
  if (!parsed.error.empty()) return usage_error(errors, parsed.error);
  const PngOptions& options = parsed.options;
  if (options.help) return print_information(output, errors, png_help_text());
  if (options.version)
    return print_information(output, errors,
                             std::string(kProgram) +
                                 " (torvane) " TORVANE_VERSION
                                 "\nCopyright (C) 2026 the torvane developers.\n"
                                 "License MIT: <https://opensource.org/licenses/MIT>.\n"
                                 "This is free software: you are free to change and redistribute "
                                 "it.\nThere is NO WARRANTY, to the extent permitted by law.\n");
  if (options.inputs.empty()) return usage_error(errors, "no FILE given");
  if (const std::string what = misuse(options); !what.empty()) return usage_error(errors, what);

  // Made before the first picture is read, as mkdir -p DIR would make it.
  if (options.output_dir) {
    if (const int error = files.make_directories(*options.output_dir); error != 0) {
      complain(errors, *options.output_dir, failure("cannot create directory", error));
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
      complain(errors, input, failure("cannot draw", ENOMEM));
      all_drawn = false;
    }
  }
  return all_drawn ? kPngExitSuccess : kPngExitFailure;
}

}  // namespace torvane
