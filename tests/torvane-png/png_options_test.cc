/*
 * Checks the option parser and the help text in the test process, without running the binary. Each
 * table row goes through parse_png_options, whose result pairs an error string with the parsed
 * options. An empty error means the line parsed, and only then are the options looked at. The help
 * test searches for literal spellings, so renaming an option means changing both tests.
 */
#include "torvane-png/png_options.h"

#include <gtest/gtest.h>

namespace torvane {

namespace {

TEST(PngOptions, ReadAsGetoptLongReadsThem) {
  struct Case {
    std::vector<std::string> arguments;
    // The bare message: the "torvane-png: " prefix and the "Try ..." line that the built binary
    // prints around it are not part of it.
    std::string error;  // empty where the line parses
    // The default does nothing, so error rows can leave it out. An empty std::function would throw
    // if a row that expects an error parsed after all.
    std::function<void(const PngOptions&)> check = [](const PngOptions&) {};
  };
  const Case cases[] = {
      {{"--size=128", "A"}, "", [](const PngOptions& o) { EXPECT_EQ(o.size, 128u); }},
      {{"--size", "128", "A"}, "", [](const PngOptions& o) { EXPECT_EQ(o.size, 128u); }},
      {{"-o", "out.png", "A"}, "", [](const PngOptions& o) { EXPECT_EQ(o.output, "out.png"); }},
      {{"-oout.png", "A"}, "", [](const PngOptions& o) { EXPECT_EQ(o.output, "out.png"); }},
      {{"-o", "-", "-"},
       "",
       [](const PngOptions& o) {
         EXPECT_EQ(o.output, "-");
         EXPECT_EQ(o.inputs, std::vector<std::string>{"-"});
       }},
      // Options and files in any order; after "--" everything is a file.
      {{"A", "--page", "2", "--", "--size", "-x"},
       "",
       [](const PngOptions& o) {
         // "--page" is also a prefix of "--pages", but a name given in full is no ambiguity; "--p"
         // below is one.
         EXPECT_EQ(o.page, 2);
         EXPECT_EQ(o.inputs, (std::vector<std::string>{"A", "--size", "-x"}));
       }},
      // A unique prefix is the option; an ambiguous one is an error.
      {{"--sc", "2x3", "A"},
       "",
       [](const PngOptions& o) {
         EXPECT_EQ(o.scale_x, 2u);
         EXPECT_EQ(o.scale_y, 3u);
       }},
      {{"--scale=4"},
       "",
       [](const PngOptions& o) {
         // A single number sets both factors. No file is named here, and the parser still reports
         // no error.
         EXPECT_EQ(o.scale_x, 4u);
         EXPECT_EQ(o.scale_y, 4u);
       }},
      {{"--format", "pnm"},
       "",
       [](const PngOptions& o) { EXPECT_EQ(o.format, ImageFormat::kPnm); }},
      {{"--row-bytes", "257", "--rows=1", "--pages", "32767"},
       "",
       [](const PngOptions& o) {
         // 257 would not survive being stored in one byte; 1 and 32767 are the ends of the range
         // that the "--pages" error below names.
         EXPECT_EQ(o.shape.row_bytes, 257);
         EXPECT_EQ(o.shape.rows, 1);
         EXPECT_EQ(o.shape.pages, 32767);
       }},
      {{"-h"}, "", [](const PngOptions& o) { EXPECT_TRUE(o.help); }},
      {{"--vers"}, "", [](const PngOptions& o) { EXPECT_TRUE(o.version); }},
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"--p", "1"}, "option '--p' is ambiguous"},
      {{"--size"}, "option '--size' requires an argument"},
      {{"-o"}, "option requires an argument -- 'o'"},
      {{"--help=yes"}, "option '--help' doesn't allow an argument"},
      {{"--size", "12x"},
       "invalid argument '12x' for '--size': a whole number of pixels from 1 to "
       "1048576"},
      {{"--page", "0"}, "invalid argument '0' for '--page': a page number from 1 to 32767"},
      {{"--pages", "-3"}, "invalid argument '-3' for '--pages': a whole number from 1 to 32767"},
      {{"--scale", "0x2"},
       "invalid argument '0x2' for '--scale': K or KxM, each a whole number from 1 to 64"},
      {{"--format", "gif"}, "invalid argument 'gif' for '--format': png or pnm"},
      {{"A"}, "", [](const PngOptions& o) { EXPECT_EQ(o.max_pixels, kDefaultPixelBudget); }},
      {{"--max-pixels", "0"}, "", [](const PngOptions& o) { EXPECT_EQ(o.max_pixels, 0u); }},
      {{"--max=9000000000"},
       "",
       [](const PngOptions& o) { EXPECT_EQ(o.max_pixels, 9000000000u); }},
      {{"--max-pixels", "-1"},
       "invalid argument '-1' for '--max-pixels': a whole number of pixels, 0 for no limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ParsedOptions parsed = parse_png_options(c.arguments);
    EXPECT_EQ(parsed.error, c.error);
    // Goes by the error that came back, not the expected one, so options from a failed parse are
    // never checked.
    if (parsed.error.empty()) c.check(parsed.options);
  }
}

TEST(PngOptions, TheHelpNamesEveryOption) {
  const std::string help = png_help_text();
  for (const char* option :
       {"-o, --output=FILE", "--output-dir=DIR", "--page=N", "--format=FORMAT", "--size=N",
        "--scale=K[xM]", "--pages=N", "--rows=N", "--row-bytes=N", "--max-pixels=N", "--help",
        "--version"}) {
    // A plain substring search: the "=" in "--page=N" keeps it from being found inside
    // "--pages=N".
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace

}  // namespace torvane
