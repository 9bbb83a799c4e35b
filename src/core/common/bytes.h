#pragma once

#include <cstdint>

namespace torvane {

// Both file formats store their numbers little-endian. These helpers take
// them apart byte by byte, so neither the host's byte order nor a struct's
// padding can change what is read or written.

inline int16_t read_le16_signed(const uint8_t* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

inline void write_le16(uint8_t* bytes, int value) {
  bytes[0] = static_cast<uint8_t>(value & 0xFF);
  bytes[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

inline uint8_t low_byte(int value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace torvane
