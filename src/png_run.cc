/*
 * Turns KORU and .DAT pictures into one PNG a page. run_torvane_png() sorts the arguments first
 * and then passes the inputs one by one to draw_picture(), which opens the file, reads its layout
 * and runs a single PageRows through the pages in order. Rows are pulled, not pushed: write_png()
 * asks for each through a callback and sends the encoded bytes to that page's target. The errno
 * value of a failure stays in the reader or the target, and the outcome tells which to ask.
 */
#include "png_run.h"

#include <cstring>
#include <memory>

#include "picture_layout.h"
#include "picture_rows.h"
#include "png_writer.h"
#include "source_reader.h"
#include "target_writer.h"
#include "version.h"

namespace {

constexpr char kProgram[] = "torvane-png";
// libpng hands over its output a few kilobytes at a time.
constexpr size_t kPngWriteBuffer = 64 * 1024;
constexpr char kUsage[] = "usage: torvane-png FILE...\n";

void say(OutputSink& sink, const std::string& text) { sink.write(text.data(), text.size()); }

void complain(OutputSink& errors, const std::string& input, const std::string& reason) {
  say(errors, std::string(kProgram) + ": " + input + ": " + reason + "\n");
}

// "what failed: cause", the cause as the system words errno.
std::string failure(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::string layout_problem_text(const LayoutResult& result) {
  const PictureLayout& layout = result.layout;
  switch (result.problem) {
    case LayoutProblem::kNone:
      return "";
    case LayoutProblem::kNotAPicture:
      return "not a KORU or .DAT picture";
    case LayoutProblem::kKoruHeaderCut:
      return "KORU header cut short: under 48 bytes";
    case LayoutProblem::kReadFailed:
      return failure("cannot read", result.error);
    case LayoutProblem::kNoPages:
      return "no pages to draw";
    case LayoutProblem::kNoPixels:
      return "its pages have no pixels: " + std::to_string(layout.rows) + " rows of " +
             std::to_string(layout.row_bytes) + " bytes";
    case LayoutProblem::kDatDoesNotFit:
      return ".DAT cut short or damaged: its " + std::to_string(layout.dat_page_bytes) +
             " bytes of pages do not make " + std::to_string(layout.pages) + " pages of " +
             std::to_string(layout.rows) + " rows (or 256 more) of " +
             std::to_string(layout.row_bytes) + " bytes";
  }
  // The switch has no default, so a compiler can warn of an enumerator left out; this line answers
  // for a value that is none of them.
  return "not a KORU or .DAT picture";
}

// Draws every page of `input`; on failure says why and returns false.
bool draw_picture(const std::string& input, FileSystem& files, OutputSink& errors) {
  OpenedSource opened = files.open_source(input);
  if (!opened.source) {
    complain(errors, input, failure("cannot open", opened.error));
    return false;
  }
  const int64_t size = opened.source->size();
  // A failed size comes back as a negated errno value: -5 is reported as error 5. The test must
  // precede the cast to unsigned below, which would make it a huge size.
  if (size < 0) {
    complain(errors, input, failure("cannot read", static_cast<int>(-size)));
    return false;
  }
  SourceReader source(*opened.source);
  const LayoutResult result = read_picture_layout(source, static_cast<uint64_t>(size));
  if (result.problem != LayoutProblem::kNone) {
    complain(errors, input, layout_problem_text(result));
    return false;
  }
  const PictureLayout& layout = result.layout;
  PageRows rows(layout, source);
  // One description serves every page, since width, rows and palette belong to the whole picture.
  // The kind starts as ink, so a .DAT needs no branch.
  PngImage image;
  image.width = rows.width();
  image.height = static_cast<uint32_t>(layout.rows);
  if (layout.kind == PictureKind::kKoru) {
    image.kind = PngImage::Kind::kPalette;
    image.palette = koru_palette(layout.planes);
  }
  for (int32_t page = 1; page <= layout.pages; ++page) {
    const std::string name = page_png_name(input, page, layout.pages);
    CreatedTarget created = files.create_target(name);
    if (!created.target) {
      complain(errors, input, failure("cannot create " + name, created.error));
      return false;
    }
    TargetWriter target(*created.target, kPngWriteBuffer);
    // Must come before write_png(), whose callback takes rows from whichever page was started
    // last.
    rows.start_page(page);
    PngOutcome outcome = write_png(
        image, [&rows](uint8_t* row) { return rows.next_row(row); }, target);
    // A page counts as drawn only once its target is finished too. After an earlier failure
    // finish() is not called, so the first outcome is the one reported.
    if (outcome == PngOutcome::kDone && !target.finish().ok()) outcome = PngOutcome::kWriteFailed;
    switch (outcome) {
      case PngOutcome::kDone:
        break;
      case PngOutcome::kReadFailed:
        complain(errors, input, failure("cannot read", source.error()));
        return false;
      case PngOutcome::kWriteFailed:
        complain(errors, input, failure("cannot write " + name, target.error()));
        return false;
      case PngOutcome::kLibraryFailed:
        complain(errors, input, "the PNG encoder failed on " + name);
        return false;
    }
  }
  return true;
}

}  // namespace

std::string page_png_name(const std::string& input, int32_t page, int32_t pages) {
  std::string number = std::to_string(page);
  const size_t digits = std::to_string(pages).size();
  // Zeros pad the number to the digits of the page count, so names sort in page order: page 3 of
  // 120 has 1 digit of 3, gets two zeros and becomes 003. The test keeps the unsigned subtraction
  // from wrapping.
  if (number.size() < digits) number.insert(0, digits - number.size(), '0');
  return input + "-" + number + ".png";
}

int run_torvane_png(const std::vector<std::string>& arguments, FileSystem& files,
                    OutputSink& output, OutputSink& errors) {
  std::vector<std::string> inputs;
  bool options_end = false;
  // Nothing is drawn until this loop ends, so a --help after some file names still returns without
  // touching them. After "--", even "--help" is a file name.
  for (const std::string& argument : arguments) {
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && (argument == "--help" || argument == "-h")) {
      say(output, kUsage);
      say(output, "Draws each page of KORU and .DAT pictures as PNG files beside them.\n");
      return kPngExitSuccess;
    } else if (!options_end && argument == "--version") {
      say(output, std::string(kProgram) + " " TORVANE_VERSION " (" TORVANE_RELEASE_DATE ")\n");
      return kPngExitSuccess;
    } else {
      inputs.push_back(argument);
    }
  }
  if (inputs.empty()) {
    say(errors, kUsage);
    return kPngExitFailure;
  }
  bool all_drawn = true;
  // The call stands left of &&, so an earlier failure cannot short-circuit it and skip an input.
  for (const std::string& input : inputs)
    all_drawn = draw_picture(input, files, errors) && all_drawn;
  return all_drawn ? kPngExitSuccess : kPngExitFailure;
}
