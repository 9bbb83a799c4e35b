#pragma once

// The pictures that the viewer's tests share, over tests/support's: pages
// declared larger than their files, and a picture's .DAT.

#include <gtest/gtest.h>
#include <torvane/torvane.h>

#include <cstddef>
#include <cstdint>

#include "support/pictures.h"

namespace torvane::viewer {

// A four-plane KORU picture of one page of `row_bytes` x `rows`, its
// header followed by `file_bytes` in all of `fill`.
inline Bytes declared_page(int row_bytes, int rows, size_t file_bytes, uint8_t fill = 0) {
  KoruFields fields;
  fields.kind = 0x25;
  fields.row_bytes = row_bytes;
  fields.rows = rows;
  fields.pages = 1;
  Bytes bytes = koru_header(fields);
  bytes.resize(file_bytes, fill);
  return bytes;
}

// A header whose page would be 262136 x 32767 pixels, with a little of a
// page behind it, so that drawing is refused by the pixel limit.
inline Bytes bomb() { return declared_page(0x7fff, 0x7fff, 48 + 4096); }

// The .DAT that the library writes of `koru`, held in memory.
inline Bytes dat_of(const Bytes& koru) {
  torvane_picture* picture = nullptr;
  torvane_open_memory(koru.data(), koru.size(), &picture);
  Bytes dat;
  torvane_writer writer{};
  writer.user = &dat;
  writer.write = [](void* user, const void* bytes, size_t size) {
    auto* into = static_cast<Bytes*>(user);
    into->insert(into->end(), static_cast<const uint8_t*>(bytes),
                 static_cast<const uint8_t*>(bytes) + size);
    return 0;
  };
  EXPECT_EQ(torvane_convert(picture, &writer), TORVANE_OK);
  torvane_close(picture);
  return dat;
}

}  // namespace torvane::viewer
