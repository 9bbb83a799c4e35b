// torvane-png's command line end to end, on the built binary: pipes,
// sizes, netpbm streams, the GNU conventions, a read-only input, a missing
// output directory, and the thumbnailer's Exec line run as a thumbnail host
// runs it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "png_test_support.h"
#include "support/pictures.h"
#include "support/processes.h"
#include "support/temp_dir.h"
#include "torvane-png/png_run.h"

namespace torvane {

namespace {

// One raw netpbm image: its magic, size and raster.
struct Netpbm {
  std::string magic;
  uint32_t width = 0, height = 0;
  Bytes raster;
};

// Splits a stream of raw PBM, PGM and PPM images, one after another.
std::vector<Netpbm> split_netpbm(const std::string& stream) {
  std::vector<Netpbm> images;
  std::istringstream in(stream);
  while (in.peek() != EOF) {
    Netpbm image;
    int maxval = 1;
    in >> image.magic >> image.width >> image.height;
    if (image.magic != "P4") in >> maxval;
    in.get();  // the one white-space character before the raster
    const size_t row = image.magic == "P4"   ? (image.width + 7) / 8
                       : image.magic == "P5" ? image.width
                                             : size_t{image.width} * 3;
    image.raster.resize(row * image.height);
    in.read(reinterpret_cast<char*>(image.raster.data()),
            static_cast<std::streamsize>(image.raster.size()));
    if (!in || maxval != (image.magic == "P4" ? 1 : 255)) {
      ADD_FAILURE() << "a broken netpbm stream";
      break;
    }
    images.push_back(std::move(image));
  }
  return images;
}

// The sample pictures, and torvane's .DAT of each, in `dir`.
void write_samples(const TempDir& dir) {
  for (const char* name : {"BARS3", "BARS4"}) {
    write_file(dir.file(std::string(name) + ".KRU"), read_file(kSamples + "/" + name + ".KRU"));
    ASSERT_EQ(run_binary(dir.path(), {name}).status, 0);
  }
}

TEST(PngCli, StandardInputToStandardOutputCarriesOnlyTheImage) {
  TempDir dir;
  write_samples(dir);
  const Bytes picture = read_file(dir.file("BARS4.KRU"));
  // As `cat BARS4.KRU | torvane-png --page 2 -o - -`.
  BinaryRun piped = run_png(dir.path(), {"--page", "2", "-o", "-", "-"}, {.input = picture});
  ASSERT_EQ(piped.status, 0) << piped.errors;
  EXPECT_EQ(piped.errors, "");
  const TempDir out;
  write_file(out.file("piped.png"), bytes_of(piped.output));
  ASSERT_EQ(run_png(dir.path(), {"BARS4.KRU"}).status, 0);
  const DecodedPng from_pipe = decode_png(out.file("piped.png"));
  const DecodedPng from_file = decode_png(dir.file("BARS4.KRU-2.png"));
  EXPECT_EQ(from_pipe.width, 320u);
  EXPECT_EQ(from_pipe.height, 200u);
  EXPECT_EQ(from_pipe.pixels, from_file.pixels);
  // The same without --page is page 1; a page the picture lacks is named.
  BinaryRun first = run_png(dir.path(), {"-o", "-", "-"}, {.input = picture});
  ASSERT_EQ(first.status, 0) << first.errors;
  write_file(out.file("first.png"), bytes_of(first.output));
  EXPECT_EQ(decode_png(out.file("first.png")).pixels,
            decode_png(dir.file("BARS4.KRU-1.png")).pixels);
  // The picture cannot be its own output: written in place, it would be
  // emptied before it is read.
  for (const char* output : {"BARS4.KRU", "./BARS4.KRU"}) {
    BinaryRun itself = run_png(dir.path(), {"-o", output, "BARS4.KRU"});
    EXPECT_EQ(itself.status, 1);
    EXPECT_EQ(itself.errors,
              std::string("torvane-png: BARS4.KRU: -o ") + output + " is the picture itself\n");
    EXPECT_EQ(read_file(dir.file("BARS4.KRU")), picture);
  }
  BinaryRun missing = run_png(dir.path(), {"--page", "3", "-o", "-", "-"}, {.input = picture});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(missing.errors, "torvane-png: -: no page 3: the picture has 2 pages\n");
}

TEST(PngCli, SizeScalesBothKindsDownToTheLongerSide) {
  TempDir dir;
  write_samples(dir);
  for (const char* input : {"BARS4.KRU", "BARS4.DAT", "BARS3.KRU", "BARS3.DAT"}) {
    SCOPED_TRACE(input);
    TempDir out;
    BinaryRun run = run_png(dir.path(), {"--size", "128", "--output-dir", out.path(), input});
    ASSERT_EQ(run.status, 0) << run.errors;
    for (const std::string& name : out.entries()) {
      const DecodedPng png = decode_png(out.file(name));
      // 320 x 200 to 128 x 80, in grey or colour: textures average out.
      EXPECT_EQ(png.width, 128u) << name;
      EXPECT_EQ(png.height, 80u) << name;
      // A .DAT's thumbnail is grey.
      if (std::string(input).find(".DAT") != std::string::npos) {
        for (const Rgb& pixel : png.pixels)
          ASSERT_TRUE(pixel.red == pixel.green && pixel.green == pixel.blue) << name;
      }
    }
    EXPECT_EQ(out.entries().size(), 2u);
  }
  // Never up: a page within the size keeps its pixels.
  BinaryRun run = run_png(dir.path(), {"--size", "1000", "-o", "big.png", "BARS4.DAT"});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(decode_png(dir.file("big.png")).width, 320u);
}

TEST(PngCli, ScaleRepeatsEachPixel) {
  TempDir dir;
  write_samples(dir);
  ASSERT_EQ(run_png(dir.path(), {"BARS4.DAT"}).status, 0);
  BinaryRun run =
      run_png(dir.path(), {"--scale", "2x3", "--page", "2", "-o", "big.png", "BARS4.DAT"});
  ASSERT_EQ(run.status, 0) << run.errors;
  const DecodedPng big = decode_png(dir.file("big.png"));
  const DecodedPng page = decode_png(dir.file("BARS4.DAT-2.png"));
  ASSERT_EQ(big.width, 640u);
  ASSERT_EQ(big.height, 600u);
  EXPECT_EQ(big.bit_depth, 1);
  for (uint32_t y = 0; y < big.height; ++y)
    for (uint32_t x = 0; x < big.width; ++x)
      ASSERT_EQ(big.pixels[y * big.width + x], page.pixels[(y / 3) * page.width + x / 2])
          << x << "," << y;
}

TEST(PngCli, ANetpbmStreamCarriesEveryPageInTurn) {
  TempDir dir;
  write_samples(dir);
  const Bytes dat = read_file(dir.file("BARS4.DAT"));
  BinaryRun run = run_png(dir.path(), {"--format", "pnm", "-o", "-", "BARS4.DAT"});
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::vector<Netpbm> images = split_netpbm(run.output);
  ASSERT_EQ(images.size(), 2u);
  // The .DAT's bits are PBM's: its pages follow its 8-byte header and table.
  const size_t page_bytes = 40 * 200;
  const size_t pages_start = dat.size() - 2 * page_bytes;
  for (size_t page = 0; page < 2; ++page) {
    EXPECT_EQ(images[page].magic, "P4");
    EXPECT_EQ(images[page].width, 320u);
    EXPECT_EQ(images[page].height, 200u);
    EXPECT_EQ(images[page].raster,
              Bytes(dat.begin() + static_cast<ptrdiff_t>(pages_start + page * page_bytes),
                    dat.begin() + static_cast<ptrdiff_t>(pages_start + (page + 1) * page_bytes)));
  }
  // A KORU page is a PPM of its colours, and files beside it take the
  // netpbm extension.
  ASSERT_EQ(run_png(dir.path(), {"--format", "pnm", "BARS3.KRU"}).status, 0);
  ASSERT_EQ(run_png(dir.path(), {"BARS3.KRU"}).status, 0);
  const std::vector<Netpbm> ppm = split_netpbm(
      std::string(reinterpret_cast<const char*>(read_file(dir.file("BARS3.KRU-1.ppm")).data()),
                  read_file(dir.file("BARS3.KRU-1.ppm")).size()));
  ASSERT_EQ(ppm.size(), 1u);
  EXPECT_EQ(ppm[0].magic, "P6");
  const DecodedPng png = decode_png(dir.file("BARS3.KRU-1.png"));
  for (size_t i = 0; i < png.pixels.size(); ++i) {
    const Rgb colour{ppm[0].raster[i * 3], ppm[0].raster[i * 3 + 1], ppm[0].raster[i * 3 + 2]};
    ASSERT_EQ(colour, png.pixels[i]) << i;
  }
}

TEST(PngCli, TheCommandLineFollowsGnuHabits) {
  TempDir dir;
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string output_start;
    std::string errors;
  };
  const std::string try_help = "Try 'torvane-png --help' for more information.\n";
  const Case cases[] = {
      {"unknown option",
       {"--bogus"},
       1,
       "",
       "torvane-png: unrecognized option '--bogus'\n" + try_help},
      {"unknown short option",
       {"-x", "A.DAT"},
       1,
       "",
       "torvane-png: invalid option -- 'x'\n" + try_help},
      {"a bad value",
       {"--size", "big", "A.DAT"},
       1,
       "",
       "torvane-png: invalid argument 'big' for '--size': a whole number of pixels from 1 to "
       "1048576\n" +
           try_help},
      {"standard input with nowhere to go",
       {"-"},
       1,
       "",
       "torvane-png: standard input (-) needs -o FILE or --output-dir DIR\n" + try_help},
      {"help", {"--help"}, 0, "Usage: torvane-png [OPTION]... FILE...\n", ""},
      {"version", {"--version"}, 0, "torvane-png (torvane) 1.0.0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryRun run = run_png(dir.path(), c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output.substr(0, c.output_start.size()), c.output_start);
    if (c.output_start.empty()) {
      EXPECT_EQ(run.output, "");
    }
    EXPECT_EQ(run.errors, c.errors);
  }
  // Help or version that cannot be written is a failure.
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    BinaryRun run = run_png(dir.path(), {option}, {.output_path = "/dev/full"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "torvane-png: write error: No space left on device\n");
  }
}

TEST(PngCli, AReadOnlyInputIsDrawnIntoAnOutputDirectory) {
  TempDir bin;
  BinaryOptions options;
  options.capture_errors = true;
  if (const auto why_not = run_as_unprivileged(TORVANE_PNG_BINARY, bin, options))
    GTEST_SKIP() << *why_not;
  TempDir media, out;
  write_file(media.file("BARS3.KRU"), read_file(kSamples + "/BARS3.KRU"));
  chmod(media.file("BARS3.KRU").c_str(), 0444);
  chmod(media.path().c_str(), 0555);
  chmod(out.path().c_str(), 0777);
  // Beside the picture it cannot be written...
  BinaryRun beside = run_binary(media.path(), {"BARS3.KRU"}, options);
  EXPECT_EQ(beside.status, 1);
  EXPECT_EQ(beside.errors,
            "torvane-png: BARS3.KRU: cannot create BARS3.KRU-1.png: Permission denied\n");
  // ...but into a directory of the user's own it is.
  BinaryRun run = run_binary(media.path(), {"--output-dir", out.path(), "BARS3.KRU"}, options);
  chmod(media.path().c_str(), 0755);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(out.entries(), (std::vector<std::string>{"BARS3.KRU-1.png", "BARS3.KRU-2.png"}));
  EXPECT_EQ(media.entries(), std::vector<std::string>{"BARS3.KRU"});
}

// A missing output directory is made, with the missing ones above it, as
// mkdir -p makes them; a file in the way is refused before anything is drawn.
TEST(PngCli, AMissingOutputDirectoryIsMadeAsMkdirPMakesIt) {
  struct Case {
    const char* output_dir;
    mode_t umask_value;
    std::vector<std::string> made;  // every directory the run has to make
    mode_t mode;                    // the mode of each of them
    const char* errors;
  };
  const Case cases[] = {
      {"pages", 022, {"pages"}, 0755, ""},
      {"pages/of/BARS3/", 027, {"pages", "pages/of", "pages/of/BARS3"}, 0750, ""},
      {"kept//new", 077, {"kept/new"}, 0700, ""},
      {"BARS3.KRU", 022, {}, 0,
       "torvane-png: BARS3.KRU: cannot create directory: Not a directory\n"},
      {"BARS3.KRU/pages", 022, {}, 0,
       "torvane-png: BARS3.KRU/pages: cannot create directory: Not a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output_dir);
    TempDir dir;
    write_file(dir.file("BARS3.KRU"), read_file(kSamples + "/BARS3.KRU"));
    ASSERT_EQ(mkdir(dir.file("kept").c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.file("kept").c_str(), 0711), 0);
    BinaryRun run =
        run_png(dir.path(), {"-d", c.output_dir, "BARS3.KRU"}, {.umask_value = c.umask_value});
    EXPECT_EQ(run.errors, c.errors);
    if (c.made.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"BARS3.KRU", "kept"}));
      continue;
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(TempDir::entries_of(dir.file(c.output_dir)),
              (std::vector<std::string>{"BARS3.KRU-1.png", "BARS3.KRU-2.png"}));
    for (const std::string& made : c.made) {
      struct stat status {};
      ASSERT_EQ(stat(dir.file(made).c_str(), &status), 0) << made;
      EXPECT_EQ(status.st_mode & 07777, c.mode) << made;
    }
    // A directory that was there keeps its mode.
    struct stat kept {};
    ASSERT_EQ(stat(dir.file("kept").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0711u);
  }
}

// The Exec line of the installed thumbnailer, its %s, %o and %i filled in.
std::vector<std::string> thumbnailer_command(const std::string& size, const std::string& output,
                                             const std::string& input) {
  std::ifstream entry(std::string(TORVANE_SHARE) + "/thumbnailers/torvane.thumbnailer");
  std::string line;
  std::vector<std::string> words;
  while (std::getline(entry, line)) {
    if (line.rfind("Exec=", 0) != 0) continue;
    std::istringstream exec(line.substr(5));
    for (std::string word; exec >> word;)
      words.push_back(word == "%s" ? size : word == "%o" ? output : word == "%i" ? input : word);
  }
  return words;
}

// A thumbnail host copies the file read-only under a name of its own,
// keeping the extension, creates the output file itself, and reads the
// thumbnail back through the descriptor it holds. A run that fails while
// writing leaves the file empty, never half an image; one that fails before
// writing leaves it as it was.
TEST(PngCli, TheThumbnailerWritesIntoTheFileTheHostHoldsOpen) {
  TempDir dir;
  write_file(dir.file("gnome-thumbnail-input.kru"), read_file(kSamples + "/BARS4.KRU"));
  chmod(dir.file("gnome-thumbnail-input.kru").c_str(), 0444);
  write_file(dir.file("not-a-picture.kru"), bytes_of("plain words"));
  struct Case {
    const char* what;
    const char* input;
    std::optional<uint64_t> file_size_limit;
    int status;
    std::optional<std::string> left;  // what the file holds after a failure
  };
  const Case cases[] = {
      {"a picture", "gnome-thumbnail-input.kru", std::nullopt, 0, std::nullopt},
      {"the disk fills while writing", "gnome-thumbnail-input.kru", 64, 1, ""},
      {"not a picture", "not-a-picture.kru", std::nullopt, 1, "stale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string output = dir.file("thumbnail.png");
    const int held = open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(write(held, "stale", 5), 5);
    std::vector<std::string> command = thumbnailer_command("128", output, dir.file(c.input));
    ASSERT_EQ(command.size(), 8u);
    ASSERT_EQ(command[0], "torvane-png");
    command.erase(command.begin());
    BinaryRun run = run_png(dir.path(), command, {.file_size_limit = c.file_size_limit});
    EXPECT_EQ(run.status, c.status) << run.errors;
    // Read back through the host's own descriptor.
    Bytes seen;
    ASSERT_EQ(lseek(held, 0, SEEK_SET), 0);
    uint8_t chunk[4096];
    for (ssize_t got; (got = read(held, chunk, sizeof chunk)) > 0;)
      seen.insert(seen.end(), chunk, chunk + got);
    close(held);
    if (c.left) {
      EXPECT_EQ(seen, bytes_of(*c.left));
      continue;
    }
    write_file(dir.file("copy.png"), seen);
    const DecodedPng thumbnail = decode_png(dir.file("copy.png"));
    EXPECT_EQ(thumbnail.width, 128u);
    EXPECT_EQ(thumbnail.height, 80u);
  }
}

}  // namespace

}  // namespace torvane
