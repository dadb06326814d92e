// Dolby TrueHD access units: their length and the major sync's format facts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvindel::es {

// Whether the access unit at `unit` starts with a major sync (it carries the stream's format).
inline bool IsMajorSync(const uint8_t* unit, size_t size) {
  return size >= 12 && unit[4] == 0xF8 && unit[5] == 0x72 && unit[6] == 0x6F && unit[7] == 0xBA;
}

// Bytes of the access unit at p (its 12-bit length counts 16-bit words); 0 below 4 bytes.
inline size_t TrueHdUnitSize(const uint8_t* p, size_t size) {
  if (size < 4) return 0;
  return static_cast<size_t>(((p[0] & 0x0F) << 8) | p[1]) * 2;
}

// Sample rate a major sync announces; 0 for a code Blu-ray does not use.
inline int TrueHdRate(const uint8_t* unit) {
  switch (unit[8] >> 4) {
    case 0:
      return 48000;
    case 1:
      return 96000;
    case 2:
      return 192000;
    case 8:
      return 44100;
    case 9:
      return 88200;
    case 10:
      return 176400;
    default:
      return 0;
  }
}

}  // namespace korvindel::es
