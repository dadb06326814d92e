// Dialog normalisation removal: the AC3 frame edit behind the default extraction.
#pragma once

#include <cstddef>
#include <cstdint>

namespace eac3to {

// Sets an AC3 or E-AC3 frame's dialog normalisation to -31 dB (no level change on playback)
// in place and renews the frame's CRC. False when the frame is not a complete, known one.
bool RemoveDialnorm(uint8_t* frame, size_t size);

// CRC-16 (x^16 + x^15 + x^2 + 1, MSB first, initial 0) as AC3 frames carry it.
uint16_t Ac3Crc(const uint8_t* data, size_t size, uint16_t crc = 0);

}  // namespace eac3to
