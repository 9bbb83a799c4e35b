#include "image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <numeric>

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

// The set bits of `row` from bit `begin` up to bit `end`, the top bit of
// each byte first.
uint64_t ink_between(const uint8_t* row, uint64_t begin, uint64_t end) {
  uint64_t count = 0;
  while (begin < end && begin % 8 != 0) count += ink_at(row, begin++);
  for (; begin + 8 <= end; begin += 8)
    count += static_cast<uint64_t>(std::popcount(row[begin / 8]));
  while (begin < end) count += ink_at(row, begin++);
  return count;
}

// State of an area-averaging reduction from W x H to w x h. Along each axis
// a source pixel is w (or h) units long and an output pixel W (or H) units,
// so that both span the same length; since w <= W, an output pixel holds
// its first and last source pixels in part and those between them whole. A
// run of n alike source rows is n * h units tall, and is summed into as
// many output rows as it reaches.
struct Shrinker {
  // The source columns of an output column: `first` and `last` in part,
  // by so many units, and those between them whole. Where the output
  // column lies within one source column, that is `first`, by W units.
  struct Span {
    uint32_t first = 0, last = 0;
    uint64_t first_part = 0, last_part = 0;
  };

  ImageStream source;
  uint32_t width = 0, height = 0;           // the output's
  std::vector<Span> spans;                  // for each output column
  std::vector<uint8_t> palette_components;  // 256 colours of 3 components
  std::vector<uint8_t> source_row;
  std::vector<uint64_t> across;   // the last source run reduced across, in units of width
  std::vector<uint64_t> current;  // output row being summed
  uint64_t summed = 0;            // units of the output row summed so far
  uint64_t run_left = 0;          // units of the last source run not yet summed
  uint32_t source_y = 0;          // source rows of this image taken so far
  uint32_t output_y = 0;          // output rows of this image given so far

  void work_out_weights() {
    const uint64_t W = source.spec.width, w = width;
    spans.resize(width);
    for (uint32_t i = 0; i < width; ++i) {
      const uint64_t start = uint64_t{i} * W, end = start + W;
      Span& span = spans[i];
      span.first = static_cast<uint32_t>(start / w);
      span.last = static_cast<uint32_t>((end - 1) / w);
      span.first_part = span.first == span.last ? W : (span.first + 1) * w - start;
      span.last_part = span.first == span.last ? 0 : end - span.last * w;
    }
    if (source.spec.kind == ImageSpec::Kind::kPalette) {
      // The colours of every index, looked up once.
      std::array<uint8_t, 256> every_index;
      std::iota(every_index.begin(), every_index.end(), 0);
      ImageSpec every_colour = source.spec;
      every_colour.width = 256;
      palette_components.resize(every_index.size() * 3);
      every_colour.colours_of(every_index.data(), palette_components.data());
    }
  }

  // Sums the source pixels across, `kChannels` components each, as
  // `pixel(x)` gives them.
  template <size_t kChannels, typename Pixel>
  void sum_across(Pixel&& pixel) {
    const uint64_t units = width;
    for (uint32_t i = 0; i < width; ++i) {
      const Span& span = spans[i];
      uint64_t whole[kChannels] = {};
      for (uint32_t x = span.first + 1; x < span.last; ++x) {
        const uint8_t* components = pixel(x);
        for (size_t c = 0; c < kChannels; ++c) whole[c] += components[c];
      }
      const uint8_t* first = pixel(span.first);
      const uint8_t* last = pixel(span.last);
      uint64_t* sums = &across[size_t{i} * kChannels];
      for (size_t c = 0; c < kChannels; ++c)
        sums[c] = first[c] * span.first_part + whole[c] * units + last[c] * span.last_part;
    }
  }

  // Sums source row `row` across into `across`.
  void reduce_across(const uint8_t* row) {
    switch (source.spec.kind) {
      case ImageSpec::Kind::kInk: {
        // A clear bit is white, 255; a set one black, 0.
        const uint64_t units = width;
        for (uint32_t i = 0; i < width; ++i) {
          const Span& span = spans[i];
          const uint64_t between = span.last > span.first ? span.last - span.first - 1 : 0;
          const uint64_t white_between =
              between - (between > 0 ? ink_between(row, span.first + 1, span.last) : 0);
          across[i] = 255 * ((ink_at(row, span.first) ? 0 : span.first_part) +
                             white_between * units + (ink_at(row, span.last) ? 0 : span.last_part));
        }
        break;
      }
      case ImageSpec::Kind::kGrey:
        sum_across<1>([row](uint32_t x) { return row + x; });
        break;
      case ImageSpec::Kind::kPalette: {
        const uint8_t* colours = palette_components.data();
        sum_across<3>([row, colours](uint32_t x) { return colours + size_t{row[x]} * 3; });
        break;
      }
      case ImageSpec::Kind::kRgb:
        sum_across<3>([row](uint32_t x) { return row + size_t{x} * 3; });
        break;
    }
  }

  uint32_t next_row(uint8_t* out) {
    if (output_y == height) output_y = source_y = 0;  // the next image
    const uint64_t H = source.spec.height;
    // Output row output_y is H units tall; sum runs of source rows into it
    // until it is full.
    while (summed < H) {
      if (run_left == 0) {
        const uint32_t run = source.next_rows(source_row.data(), source.spec.height - source_y);
        if (run == 0) return 0;
        reduce_across(source_row.data());
        source_y += run;
        run_left = uint64_t{run} * height;
      }
      const uint64_t part = std::min(run_left, H - summed);
      uint64_t* sums = current.data();
      const uint64_t* row_sums = across.data();
      const size_t count = current.size();
      for (size_t k = 0; k < count; ++k) sums[k] += row_sums[k] * part;
      summed += part;
      run_left -= part;
    }
    const uint64_t area = uint64_t{source.spec.width} * H;
    for (size_t k = 0; k < current.size(); ++k)
      out[k] = static_cast<uint8_t>((current[k] + area / 2) / area);
    std::fill(current.begin(), current.end(), 0);
    summed = 0;
    ++output_y;
    return 1;
  }
};

// State of an enlargement: the last source row, enlarged, and how many
// more output rows are that row.
struct Enlarger {
  ImageStream source;
  ImageSpec spec;  // the output's
  uint32_t across = 1, down = 1;
  std::vector<uint8_t> source_row, row;
  uint64_t repeats_left = 0;

  void enlarge_row() {
    const uint8_t* from = source_row.data();
    uint8_t* into = row.data();
    switch (spec.kind) {
      case ImageSpec::Kind::kInk:
        std::fill(row.begin(), row.end(), 0);
        for (uint64_t x = 0; x < spec.width; ++x) {
          if (ink_at(from, x / across)) into[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        break;
      case ImageSpec::Kind::kPalette:
      case ImageSpec::Kind::kGrey:
      case ImageSpec::Kind::kRgb: {
        const size_t bytes = spec.kind == ImageSpec::Kind::kRgb ? 3 : 1;
        for (uint64_t x = 0; x < spec.width; ++x)
          std::copy_n(from + x / across * bytes, bytes, into + x * bytes);
        break;
      }
    }
  }

  uint32_t next_rows(uint8_t* into, uint32_t most) {
    if (repeats_left == 0) {
      // Source rows enough for `most` output rows, and no more.
      const uint32_t wanted = static_cast<uint32_t>((uint64_t{most} + down - 1) / down);
      const uint32_t run = source.next_rows(source_row.data(), wanted);
      if (run == 0) return 0;
      enlarge_row();
      repeats_left = uint64_t{run} * down;
    }
    const uint32_t given = static_cast<uint32_t>(std::min<uint64_t>(repeats_left, most));
    repeats_left -= given;
    std::copy(row.begin(), row.end(), into);
    return given;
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
  auto enlarger = std::make_shared<Enlarger>();
  enlarger->spec = out.spec;
  enlarger->across = across;
  enlarger->down = down;
  enlarger->source_row.resize(image.spec.row_size());
  enlarger->row.resize(out.spec.row_size());
  enlarger->source = std::move(image);
  out.next_rows = [enlarger](uint8_t* row, uint32_t most) {
    return enlarger->next_rows(row, most);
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
  const size_t components = channels(image.spec.kind);
  out.spec.kind = components == 3 ? ImageSpec::Kind::kRgb : ImageSpec::Kind::kGrey;
  out.spec.width = scaled(W);
  out.spec.height = scaled(H);
  auto shrinker = std::make_shared<Shrinker>();
  shrinker->width = out.spec.width;
  shrinker->height = out.spec.height;
  shrinker->source_row.resize(image.spec.row_size());
  shrinker->across.resize(size_t{out.spec.width} * components);
  shrinker->current.resize(size_t{out.spec.width} * components);
  shrinker->source = std::move(image);
  shrinker->work_out_weights();
  out.next_rows = [shrinker](uint8_t* row, uint32_t) { return shrinker->next_row(row); };
  return out;
}

}  // namespace torvane
