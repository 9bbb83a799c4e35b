#include "png_plan.h"

#include <bit>
#include <cstring>
#include <utility>

namespace torvane {

namespace {

// The most colours that an indexed PNG below 8 bits holds.
constexpr size_t kFewColours = 16;

bool same_colour(const Colour& a, const Colour& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

int depth_for(size_t colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}


// The code of `colour` in `palette`, added where it is not there yet;
// false where the palette already holds `most` colours.
bool code_of(std::vector<Colour>& palette, const Colour& colour, size_t most, uint8_t* code) {
  for (size_t i = 0; i < palette.size(); ++i) {
    if (same_colour(palette[i], colour)) {
      *code = static_cast<uint8_t>(i);
      return true;
    }
  }
  if (palette.size() == most) return false;
  *code = static_cast<uint8_t>(palette.size());
  palette.push_back(colour);
  return true;
}

// Marks in `used` every value among `count` bytes, eight at a time; eight
// bytes the same as the eight before, as flat areas have them, are passed
// over.
void mark_values(const uint8_t* bytes, size_t count, bool* used) {
  size_t i = 0;
  uint64_t last = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (i > 0 && word == last) continue;
    last = word;
    for (int k = 0; k < 8; ++k) used[bytes[i + k]] = true;
  }
  for (; i < count; ++i) used[bytes[i]] = true;
}

// A truecolour row as codes, one a byte. Every colour is among the codes:
// they were counted from these rows.
void code_rgb_row(const PngPlan& plan, const uint8_t* row, uint32_t width, uint8_t* codes) {
  uint8_t code = 0;
  for (uint32_t x = 0; x < width; ++x) {
    const Colour colour{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
    if (!same_colour(colour, plan.rgb_codes[code])) {
      code = 0;
      while (!same_colour(colour, plan.rgb_codes[code])) ++code;
    }
    codes[x] = code;
  }
}

// The codes of `values`, `kDepth` bits each, packed into bytes, the first
// in the top bits: code_of[value], or with kSame the values themselves.
template <int kDepth, bool kSame>
void pack_codes(const uint8_t* values, const uint8_t* code_of, uint32_t width, uint8_t* out) {
  constexpr uint32_t kPerByte = 8 / kDepth;
  auto code = [code_of](uint8_t value) { return kSame ? value : code_of[value]; };
  const uint32_t whole = width / kPerByte;
  uint32_t i = 0;
  if constexpr (kSame && kDepth == 4 && std::endian::native == std::endian::little) {
    // Eight values below 16 at a time, in one word, byte k holding value
    // k: each pair made one byte, the first value high, and the four
    // bytes drawn together. Read before written, so in place too.
    for (; i + 4 <= whole; i += 4) {
      uint64_t word;
      std::memcpy(&word, values, sizeof word);
      uint64_t pairs = (word << 4 | word >> 8) & 0x00FF00FF00FF00FFu;
      pairs = (pairs | pairs >> 8) & 0x0000FFFF0000FFFFu;
      const auto four = static_cast<uint32_t>(pairs | pairs >> 16);
      std::memcpy(out + i, &four, sizeof four);
      values += 8;
    }
  }
  for (; i < whole; ++i) {
    unsigned byte = 0;
    for (uint32_t k = 0; k < kPerByte; ++k) byte = byte << kDepth | code(values[k]);
    out[i] = static_cast<uint8_t>(byte);
    values += kPerByte;
  }
  if (const uint32_t rest = width - whole * kPerByte; rest > 0) {
    unsigned byte = 0;
    for (uint32_t k = 0; k < kPerByte; ++k)
      byte = byte << kDepth | (k < rest ? code(values[k]) : 0);
    out[whole] = static_cast<uint8_t>(byte);
  }
}

template <bool kSame>
void pack_row(const uint8_t* values, const uint8_t* code_of, uint32_t width, int depth,
              uint8_t* out) {
  switch (depth) {
    case 1:
      return pack_codes<1, kSame>(values, code_of, width, out);
    case 2:
      return pack_codes<2, kSame>(values, code_of, width, out);
    case 4:
      return pack_codes<4, kSame>(values, code_of, width, out);
    default:
      return pack_codes<8, kSame>(values, code_of, width, out);
  }
}

}  // namespace

PngPlan plan_for(const PageImage& spec, const uint8_t* pixels, const uint8_t* repeats) {
  PngPlan plan;
  using Pixels = PageImage::Pixels;
  if (spec.pixels == Pixels::kInk) {
    plan.depth = 1;
    return plan;
  }
  const size_t row_size = spec.row_size();
  auto repeated = [repeats](uint32_t y) { return repeats != nullptr && repeats[y] != 0; };
  if (pixels == nullptr) {
    // Not counted: a palette as it is, black for an index past it.
    if (spec.pixels == Pixels::kIndexed) {
      plan.colour_type = kPngIndexed;
      plan.coded = true;
      for (size_t i = 0; i < spec.palette.size() && i < 256; ++i)
        plan.palette.push_back(spec.palette[i]);
      uint8_t black = 0;
      code_of(plan.palette, Colour{0, 0, 0}, 256, &black);
      for (size_t index = 0; index < 256; ++index)
        plan.code_of_index[index] =
            index < spec.palette.size() ? static_cast<uint8_t>(index) : black;
      plan.depth = depth_for(plan.palette.size());
    } else {
      plan.colour_type = spec.pixels == Pixels::kGrey ? kPngGrey : kPngTruecolour;
    }
    return plan;
  }
  // The colours the image uses, in the order of their indices or levels,
  // or for truecolour of their first pixels.
  std::vector<Colour> colours;
  bool few = true;
  if (spec.pixels == Pixels::kIndexed || spec.pixels == Pixels::kGrey) {
    bool used[256] = {};
    for (uint32_t y = 0; y < spec.height; ++y)
      if (!repeated(y)) mark_values(pixels + y * row_size, row_size, used);
    for (int value = 0; value < 256 && few; ++value) {
      if (!used[value]) continue;
      const uint8_t level = static_cast<uint8_t>(value);
      const Colour colour = spec.pixels == Pixels::kGrey ? Colour{level, level, level}
                                                            : spec.colour(level);
      few = code_of(colours, colour, kFewColours, &plan.code_of_index[value]);
    }
    // An 8-bit palette still lists only the colours used.
    if (!few && spec.pixels == Pixels::kIndexed) {
      colours.clear();
      for (int value = 0; value < 256; ++value) {
        if (used[value])
          code_of(colours, spec.colour(static_cast<uint8_t>(value)), 256,
                  &plan.code_of_index[value]);
      }
      few = true;
    }
    plan.same_codes = true;
    for (int value = 0; value < 256; ++value)
      plan.same_codes = plan.same_codes && (!used[value] || plan.code_of_index[value] == value);
  } else {
    uint8_t code = 0;
    for (uint32_t y = 0; y < spec.height && few; ++y) {
      if (repeated(y)) continue;
      const uint8_t* row = pixels + y * row_size;
      for (uint32_t x = 0; x < spec.width && few; ++x) {
        const Colour colour{row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
        if (!colours.empty() && same_colour(colour, colours[code])) continue;
        few = code_of(colours, colour, kFewColours, &code);
      }
    }
    plan.rgb_codes = colours;
  }
  if (!few) {
    plan.colour_type = spec.pixels == Pixels::kGrey ? kPngGrey : kPngTruecolour;
    return plan;
  }
  plan.colour_type = kPngIndexed;
  plan.coded = true;
  plan.palette = std::move(colours);
  plan.depth = depth_for(plan.palette.size());
  return plan;
}

void code_row(const PageImage& spec, const PngPlan& plan, const uint8_t* source, uint8_t* codes,
              uint8_t* out) {
  if (spec.pixels == PageImage::Pixels::kRgb) {
    code_rgb_row(plan, source, spec.width, codes);
    return pack_row<true>(codes, nullptr, spec.width, plan.depth, out);
  }
  if (plan.same_codes) return pack_row<true>(source, nullptr, spec.width, plan.depth, out);
  pack_row<false>(source, plan.code_of_index, spec.width, plan.depth, out);
}

size_t packed_row_size(const PageImage& spec, const PngPlan& plan) {
  if (spec.pixels == PageImage::Pixels::kInk) return (size_t{spec.width} + 7) / 8;
  if (plan.coded) return (size_t{spec.width} * plan.depth + 7) / 8;
  return spec.row_size();
}

}  // namespace torvane
