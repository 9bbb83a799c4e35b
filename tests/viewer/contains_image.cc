// Whether a screenshot holds a page's pixels exactly, one screen pixel each.
//
// usage: contains_image SCREENSHOT.pnm PAGE.pnm
// Both netpbm images: P6 (RGB) or, for a page, P4 (ink, set bits black).
// Prints where the page lies and exits 0, or exits 1 where it lies nowhere.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 3 bytes a pixel
};

bool read_number(const std::vector<uint8_t>& bytes, size_t& at, int& number) {
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r' ||
                               bytes[at] == '\t' || bytes[at] == '#')) {
    if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
    } else {
      ++at;
    }
  }
  number = 0;
  size_t start = at;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    number = number * 10 + (bytes[at++] - '0');
  }
  return at > start;
}

bool read_pnm(const char* name, Rgb& image) {
  std::ifstream in(name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '6' && bytes[1] != '4')) return false;
  const bool ink = bytes[1] == '4';
  size_t at = 2;
  int most = 1;
  if (!read_number(bytes, at, image.width) || !read_number(bytes, at, image.height)) return false;
  // xwdtopnm may write 16 bits a sample, each 257 times the 8-bit one.
  if (!ink && (!read_number(bytes, at, most) || (most != 255 && most != 65535))) return false;
  const size_t sample_bytes = most == 65535 ? 2 : 1;
  ++at;  // the one white-space byte before the raster
  const size_t count = size_t(image.width) * image.height;
  image.pixels.resize(count * 3);
  if (ink) {
    const size_t row_bytes = (size_t(image.width) + 7) / 8;
    if (bytes.size() < at + row_bytes * image.height) return false;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const bool set = bytes[at + y * row_bytes + x / 8] & (0x80 >> (x % 8));
        for (int c = 0; c < 3; ++c)
          image.pixels[(size_t(y) * image.width + x) * 3 + c] = set ? 0 : 255;
      }
    }
    return true;
  }
  if (bytes.size() < at + count * 3 * sample_bytes) return false;
  for (size_t i = 0; i < count * 3; ++i) image.pixels[i] = bytes[at + i * sample_bytes];
  return true;
}

bool lies_at(const Rgb& screen, const Rgb& page, int left, int top) {
  const size_t row = size_t(page.width) * 3;
  for (int y = 0; y < page.height; ++y) {
    const uint8_t* on_screen = &screen.pixels[((size_t(top) + y) * screen.width + left) * 3];
    if (!std::equal(on_screen, on_screen + row, &page.pixels[size_t(y) * row])) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Rgb screen, page;
  if (argc != 3 || !read_pnm(argv[1], screen) || !read_pnm(argv[2], page)) {
    std::fprintf(stderr,
                 "usage: contains_image SCREENSHOT.pnm PAGE.pnm (P6, or P4 for the page)\n");
    return 2;
  }
  for (int top = 0; top + page.height <= screen.height; ++top) {
    for (int left = 0; left + page.width <= screen.width; ++left) {
      if (lies_at(screen, page, left, top)) {
        std::printf("at %d,%d\n", left, top);
        return 0;
      }
    }
  }
  return 1;
}
