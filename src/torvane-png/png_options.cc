/*
 * Reads the command line in one pass from left to right. parse_png_options sorts each argument
 * into an input or an option and looks options up in kOptions, and apply checks the value and
 * stores it. The first error ends the pass with its text in the result's error field, while what
 * was stored before it stays. A single-valued option given twice keeps the later value, and
 * options are not checked against each other here.
 */
#include "png_options.h"

#include <charconv>
#include <cstdint>

#include "png_texts.h"

namespace torvane {

namespace {

// Each value needs its case in apply: one without a case would fall out of the switch there and be
// accepted with no effect.
enum class Option {
  kOutput,
  kOutputDir,
  kPage,
  kSize,
  kScale,
  kFormat,
  kPages,
  kRows,
  kRowBytes,
  kMaxPixels,
  kHelp,
  kVersion,
};

// One row of the lookup table: the names an option answers to, whether it takes a value, and the
// case of apply that handles it.
struct OptionSpec {
  const char* long_name;
  char short_name;  // 0 for none
  bool takes_value;
  Option option;
};

// Long names may be shortened to a prefix that fits one entry alone, so a new entry can make a
// shortening ambiguous that worked before.
constexpr OptionSpec kOptions[] = {
    {"output", 'o', true, Option::kOutput},    {"output-dir", 'd', true, Option::kOutputDir},
    {"page", 'p', true, Option::kPage},        {"size", 's', true, Option::kSize},
    {"scale", 0, true, Option::kScale},        {"format", 'f', true, Option::kFormat},
    {"pages", 0, true, Option::kPages},        {"rows", 0, true, Option::kRows},
    {"row-bytes", 0, true, Option::kRowBytes}, {"max-pixels", 0, true, Option::kMaxPixels},
    {"help", 'h', false, Option::kHelp},       {"version", 'V', false, Option::kVersion},
};

// A whole number from `low` to `high`, digits only.
std::optional<int64_t> whole_number(const std::string& text, int64_t low, int64_t high) {
  // Signs are refused by hand because from_chars takes a minus, and "-0" would pass as 0 where
  // `low` is 0. Comparing `stop` with `end` refuses trailing text such as "12x", and a number too
  // large for 64 bits comes back as a problem.
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, problem] = std::from_chars(text.data(), end, value);
  if (text.empty() || text[0] == '+' || text[0] == '-' || problem != std::errc() || stop != end ||
      value < low || value > high)
    return std::nullopt;
  return value;
}

// Applies one option's value; an error text when the value is no good.
std::string apply(const OptionSpec& spec, const std::string& shown, const std::string& value,
                  PngOptions& options) {
  // What this returns is not empty, which is how callers of apply tell a refusal from success.
  auto bad = [&](const std::string& wanted) {
    // TRANSLATORS: the value, the option, then what the option takes.
    return format_text(_("invalid argument '%s' for '%s': %s"), value.c_str(), shown.c_str(),
                       wanted.c_str());
  };
  auto number = [&](int64_t low, int64_t high) { return whole_number(value, low, high); };
  const std::string shape_range = _("a whole number from 1 to 32767");
  switch (spec.option) {
    case Option::kOutput:
      if (value.empty()) return bad(_("a file name, or - for standard output"));
      options.output = value;
      break;
    case Option::kOutputDir:
      if (value.empty()) return bad(_("a directory"));
      options.output_dir = value;
      break;
    case Option::kPage:
      if (auto page = number(1, kLargestPageField)) {
        options.page = static_cast<int32_t>(*page);
      } else {
        return bad(_("a page number from 1 to 32767"));
      }
      break;
    case Option::kSize:
      // 1 << 20 is the 1048576 of the message; the two change together.
      if (auto size = number(1, 1 << 20)) {
        options.size = static_cast<uint32_t>(*size);
      } else {
        return bad(_("a whole number of pixels from 1 to 1048576"));
      }
      break;
    case Option::kScale: {
      // "3x2" splits into "3" and "2". Without an x, substr takes the whole text and both factors
      // are the same. "3x" leaves `down` empty and "2x3x4" leaves it as "3x4", and whole_number
      // refuses both.
      const size_t cross = value.find('x');
      const std::string across = value.substr(0, cross);
      const std::string down = cross == std::string::npos ? across : value.substr(cross + 1);
      auto x = whole_number(across, 1, 64), y = whole_number(down, 1, 64);
      if (!x || !y) return bad(_("K or KxM, each a whole number from 1 to 64"));
      options.scale_x = static_cast<uint32_t>(*x);
      options.scale_y = static_cast<uint32_t>(*y);
      break;
    }
    case Option::kFormat:
      if (value == "png") {
        options.format = ImageFormat::kPng;
      } else if (value == "pnm") {
        options.format = ImageFormat::kPnm;
      } else {
        return bad(_("png or pnm"));
      }
      break;
    case Option::kPages:
    case Option::kRows:
    case Option::kRowBytes: {
      // The three shape fields share one range and one message. The field is picked only after the
      // check, so a refused value leaves the shape as it was.
      auto field = number(1, kLargestPageField);
      if (!field) return bad(shape_range);
      const auto shape_value = static_cast<int32_t>(*field);
      (spec.option == Option::kPages  ? options.shape.pages
       : spec.option == Option::kRows ? options.shape.rows
                                      : options.shape.row_bytes) = shape_value;
      break;
    }
    case Option::kMaxPixels:
      // 0 is let through here, unlike in the other numbers, since it stands for no limit.
      if (auto pixels = number(0, INT64_MAX)) {
        options.max_pixels = static_cast<uint64_t>(*pixels);
      } else {
        return bad(_("a whole number of pixels, 0 for no limit"));
      }
      break;
    case Option::kHelp:
      options.help = true;
      break;
    case Option::kVersion:
      options.version = true;
      break;
  }
  return "";
}

}  // namespace

ParsedOptions parse_png_options(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  PngOptions& options = parsed.options;
  bool options_end = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Inputs may stand between options. This test comes before the one for "--", so a second "--"
    // is taken as an input, as is everything else after the first.
    if (options_end || argument == "-" || argument.empty() || argument[0] != '-') {
      options.inputs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    // An attached value counts even when empty, so "--output=" reaches apply and is refused there.
    // Otherwise the next argument is consumed whatever it looks like: "-o -" takes "-" as the
    // value, and "--page -h" fails on "-h". The ++i makes the outer loop skip what was taken.
    auto take_value = [&](const OptionSpec& spec, const std::string& shown,
                          std::optional<std::string> attached) -> bool {
      if (attached) {
        parsed.error = apply(spec, shown, *attached, options);
      } else if (i + 1 < arguments.size()) {
        parsed.error = apply(spec, shown, arguments[++i], options);
      } else {
        // Only the short form, a dash and a letter, is two characters long, so the length picks
        // the wording.
        parsed.error = spec.short_name != 0 && shown.size() == 2
                           ? format_text(_("option requires an argument -- '%c'"), spec.short_name)
                           : format_text(_("option '%s' requires an argument"), shown.c_str());
      }
      return parsed.error.empty();
    };
    if (argument.compare(0, 2, "--") == 0) {
      // For "--size=64" the equals sign is at 6, so the name is the 4 characters from 2 on and the
      // value is "64". Only the first equals sign splits: "--output=a=b" has the value "a=b".
      const size_t equals = argument.find('=');
      const std::string name =
          argument.substr(2, equals == std::string::npos ? equals : equals - 2);
      std::optional<std::string> attached;
      if (equals != std::string::npos) attached = argument.substr(equals + 1);
      const OptionSpec* found = nullptr;
      int prefix_matches = 0;
      for (const OptionSpec& spec : kOptions) {
        // An exact name wins over prefixes: "--page" is not ambiguous although "pages" begins with
        // it. Setting the count to 1 discards prefix matches met earlier in the table.
        if (name == spec.long_name) {
          found = &spec;
          prefix_matches = 1;
          break;
        }
        // "--pag" fits both page and pages and counts 2, while "--he" fits help alone. An empty
        // name, as in "--=x", would be a prefix of every entry, so it is kept from matching.
        if (!name.empty() && std::string(spec.long_name).compare(0, name.size(), name) == 0) {
          found = &spec;
          ++prefix_matches;
        }
      }
      if (found == nullptr) {
        parsed.error = format_text(_("unrecognized option '--%s'"), name.c_str());
        return parsed;
      }
      if (prefix_matches > 1) {
        parsed.error = format_text(_("option '--%s' is ambiguous"), name.c_str());
        return parsed;
      }
      // Later messages give the full name even where the user typed a shortened one.
      const std::string shown = std::string("--") + found->long_name;
      if (!found->takes_value) {
        if (attached) {
          parsed.error = format_text(_("option '%s' doesn't allow an argument"), shown.c_str());
          return parsed;
        }
        // The options without a value cannot fail in apply, so its result is dropped. The pass
        // goes on after them, and a bad argument after --help is still an error.
        static_cast<void>(apply(*found, shown, "", options));
        continue;
      }
      if (!take_value(*found, shown, attached)) return parsed;
      continue;
    }
    // One or more short options: "-hV", "-o FILE", "-oFILE".
    for (size_t k = 1; k < argument.size(); ++k) {
      const OptionSpec* found = nullptr;
      for (const OptionSpec& spec : kOptions) {
        // Entries with 0 have no short form and must not match a character of the argument.
        if (spec.short_name != 0 && spec.short_name == argument[k]) found = &spec;
      }
      if (found == nullptr) {
        parsed.error = format_text(_("invalid option -- '%c'"), argument[k]);
        return parsed;
      }
      const std::string shown = std::string("-") + argument[k];
      if (!found->takes_value) {
        static_cast<void>(apply(*found, shown, "", options));
        continue;
      }
      // The rest of the argument is the value: "-hoFILE" sets help, then takes "FILE" for -o. An
      // equals sign is not skipped here, so "-o=a" names the file "=a".
      std::optional<std::string> attached;
      if (k + 1 < argument.size()) attached = argument.substr(k + 1);
      if (!take_value(*found, shown, attached)) return parsed;
      // The value used up the remaining characters, which must not be read as options too.
      break;
    }
  }
  return parsed;
}

// In paragraphs, as GNU hello has it, so that a change to one leaves the
// others' translations standing.
std::string png_help_text() {
  // The options are written out by hand, not taken from kOptions, so a change to the table needs
  // one here as well.
  std::string text =
      _("Usage: torvane-png [OPTION]... FILE...\n"
        "Draw the pages of KORU and .DAT pictures as PNG (or netpbm) images.\n"
        "With FILE -, read standard input. By default every page of each FILE is\n"
        "written beside it as FILE-N.png, N the page number.\n");
  text += "\n";
  text +=
      _("Output:\n"
        "  -o, --output=FILE      write one page (the first, or --page) to FILE;\n"
        "                         - writes it to standard output\n"
        "  -d, --output-dir=DIR   write every page's image into DIR, made if missing\n"
        "  -p, --page=N           draw page N only\n"
        "  -f, --format=FORMAT    png (the default) or pnm: raw PBM for .DAT pages,\n"
        "                         raw PPM for KORU pages; with -o - and no --page,\n"
        "                         every page goes out, one image after another\n");
  text += "\n";
  text +=
      _("Size:\n"
        "  -s, --size=N           scale the page down, averaging areas, so that its\n"
        "                         longer side is at most N pixels; never up\n"
        "      --scale=K[xM]      enlarge by repeating each pixel K times across and\n"
        "                         M times down (M is K when not given)\n");
  text += "\n";
  text +=
      _("Shape of a .DAT picture, where its header and size leave a choice:\n"
        "      --pages=N          the number of pages\n"
        "      --rows=N           the rows of a page\n"
        "      --row-bytes=N      the bytes of a row, 8 pixels a byte\n");
  text += "\n";
  // These two limits are filled in from their constants and follow them. The shift by 20 turns
  // bytes into MiB, and the casts give %llu the type it needs.
  text +=
      format_text(_("Limits:\n"
                    "      --max-pixels=N     refuse a page whose image would have more than N\n"
                    "                         pixels (default %llu; 0: no limit); a\n"
                    "                         thumbnail made with --size counts at its own size\n"
                    "Standard input, a pipe or a device is read whole, up to %llu MiB; a larger\n"
                    "picture must be a file, named as FILE.\n"),
                  static_cast<unsigned long long>(kDefaultPixelBudget),
                  static_cast<unsigned long long>(kHeldSourceLimit >> 20));
  text += "\n";
  text +=
      _("  -h, --help             display this help and exit\n"
        "  -V, --version          output version information and exit\n");
  text += "\n";
  text += _("Exit status: 0 when every page asked for was drawn; 1 otherwise.\n");
  return text;
}

}  // namespace torvane
