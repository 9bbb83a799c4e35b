#include "image.h"

#include <algorithm>
#include <memory>

namespace torvane {

namespace {

size_t channels(ImageSpec::Kind kind) {
  switch (kind) {
    case ImageSpec::Kind::kRgb:
    case ImageSpec::Kind::kPalette:  // once its colours are looked up
      return 3;
    case ImageSpec::Kind::kInk:
    case ImageSpec::Kind::kGrey:
      return 1;
  }
  return 1;
}

bool ink_at(const uint8_t* row, uint64_t x) { return (row[x / 8] >> (7 - x % 8) & 1) != 0; }

// The colour components of pixel `x` of `row`, `channels(kind)` of them.
void components(const ImageSpec& spec, const uint8_t* row, uint32_t x, uint8_t* out) {
  switch (spec.kind) {
    case ImageSpec::Kind::kInk:
      out[0] = ink_at(row, x) ? 0 : 255;
      break;
    case ImageSpec::Kind::kGrey:
      out[0] = row[x];
      break;
    case ImageSpec::Kind::kPalette: {
      const PaletteColour colour = spec.colour(row[x]);
      out[0] = colour.red;
      out[1] = colour.green;
      out[2] = colour.blue;
      break;
    }
    case ImageSpec::Kind::kRgb:
      std::copy(row + size_t{x} * 3, row + size_t{x} * 3 + 3, out);
      break;
  }
}

// State of an area-averaging reduction from W x H to w x h. Along each axis
// a source pixel is w (or h) units long and an output pixel W (or H) units,
// so that both span the same length; since w <= W, a source pixel falls
// into at most two output pixels.
struct Shrinker {
  ImageStream source;
  uint32_t width = 0, height = 0;  // the output's
  size_t channels = 1;
  std::vector<uint8_t> source_row;
  std::vector<uint64_t> across;   // one source row reduced across, units of width
  std::vector<uint64_t> current;  // output row being summed
  std::vector<uint64_t> next;     // the part of the next output row already summed
  uint32_t source_y = 0;          // source rows taken so far
  uint32_t output_y = 0;          // output rows given so far

  // Sums source row `row` across into `across`.
  void reduce_across(const uint8_t* row) {
    const uint64_t W = source.spec.width;
    std::fill(across.begin(), across.end(), 0);
    uint8_t pixel[3];
    for (uint32_t x = 0; x < source.spec.width; ++x) {
      components(source.spec, row, x, pixel);
      const uint64_t start = uint64_t{x} * width;
      const uint64_t i = start / W;
      const uint64_t first = std::min<uint64_t>(start + width, (i + 1) * W) - start;
      for (size_t c = 0; c < channels; ++c) {
        across[i * channels + c] += pixel[c] * first;
        if (first < width) across[(i + 1) * channels + c] += pixel[c] * (width - first);
      }
    }
  }

  bool next_row(uint8_t* out) {
    const uint64_t H = source.spec.height;
    // Output row output_y ends at (output_y + 1) * H units down; take source
    // rows until one reaches that far.
    while (uint64_t{source_y} * height < (uint64_t{output_y} + 1) * H) {
      if (!source.next_row(source_row.data())) return false;
      reduce_across(source_row.data());
      const uint64_t start = uint64_t{source_y} * height;
      const uint64_t first =
          std::min<uint64_t>(start + height, (uint64_t{output_y} + 1) * H) - start;
      for (size_t k = 0; k < across.size(); ++k) {
        current[k] += across[k] * first;
        next[k] += across[k] * (height - first);
      }
      ++source_y;
    }
    const uint64_t area = uint64_t{source.spec.width} * H;
    for (size_t k = 0; k < current.size(); ++k)
      out[k] = static_cast<uint8_t>((current[k] + area / 2) / area);
    current.swap(next);
    std::fill(next.begin(), next.end(), 0);
    ++output_y;
    return true;
  }
};

}  // namespace

void ImageSpec::colours_of(const uint8_t* indices, uint8_t* rgb) const {
  for (uint32_t x = 0; x < width; ++x) {
    const PaletteColour pixel = colour(indices[x]);
    rgb[size_t{x} * 3] = pixel.red;
    rgb[size_t{x} * 3 + 1] = pixel.green;
    rgb[size_t{x} * 3 + 2] = pixel.blue;
  }
}

size_t ImageSpec::row_size() const {
  switch (kind) {
    case Kind::kInk:
      return (size_t{width} + 7) / 8;
    case Kind::kPalette:
    case Kind::kGrey:
      return width;
    case Kind::kRgb:
      return size_t{width} * 3;
  }
  return width;
}

ImageStream enlarged(ImageStream image, uint32_t across, uint32_t down) {
  if (across == 1 && down == 1) return image;
  ImageStream out;
  out.spec = image.spec;
  out.spec.width = image.spec.width * across;
  out.spec.height = image.spec.height * down;
  struct State {
    ImageStream source;
    ImageSpec spec;
    uint32_t across, down;
    std::vector<uint8_t> source_row, row;
    uint32_t repeats_left = 0;
  };
  auto state = std::make_shared<State>(State{
      std::move(image), out.spec, across, down, {}, std::vector<uint8_t>(out.spec.row_size())});
  state->source_row.resize(state->source.spec.row_size());
  out.next_row = [state](uint8_t* into) {
    State& s = *state;
    if (s.repeats_left == 0) {
      if (!s.source.next_row(s.source_row.data())) return false;
      const uint8_t* from = s.source_row.data();
      uint8_t* row = s.row.data();
      switch (s.spec.kind) {
        case ImageSpec::Kind::kInk:
          std::fill(s.row.begin(), s.row.end(), 0);
          for (uint64_t x = 0; x < s.spec.width; ++x) {
            if (ink_at(from, x / s.across)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
          }
          break;
        case ImageSpec::Kind::kPalette:
        case ImageSpec::Kind::kGrey:
        case ImageSpec::Kind::kRgb: {
          const size_t bytes = s.spec.kind == ImageSpec::Kind::kRgb ? 3 : 1;
          for (uint64_t x = 0; x < s.spec.width; ++x)
            std::copy_n(from + x / s.across * bytes, bytes, row + x * bytes);
          break;
        }
      }
      s.repeats_left = s.down;
    }
    --s.repeats_left;
    std::copy(s.row.begin(), s.row.end(), into);
    return true;
  };
  return out;
}

ImageStream shrunk_to_fit(ImageStream image, uint32_t longest) {
  const uint32_t W = image.spec.width, H = image.spec.height;
  const uint32_t longer = std::max(W, H);
  if (longer <= longest || W == 0 || H == 0) return image;
  auto scaled = [&](uint32_t side) {
    return std::max<uint32_t>(
        1, static_cast<uint32_t>((uint64_t{side} * longest + longer / 2) / longer));
  };
  ImageStream out;
  out.spec.kind = channels(image.spec.kind) == 3 ? ImageSpec::Kind::kRgb : ImageSpec::Kind::kGrey;
  out.spec.width = scaled(W);
  out.spec.height = scaled(H);
  auto shrinker = std::make_shared<Shrinker>();
  shrinker->channels = channels(image.spec.kind);
  shrinker->width = out.spec.width;
  shrinker->height = out.spec.height;
  shrinker->source_row.resize(image.spec.row_size());
  shrinker->across.resize(size_t{out.spec.width} * shrinker->channels);
  shrinker->current.resize(shrinker->across.size());
  shrinker->next.resize(shrinker->across.size());
  shrinker->source = std::move(image);
  out.next_row = [shrinker](uint8_t* row) { return shrinker->next_row(row); };
  return out;
}

}  // namespace torvane
