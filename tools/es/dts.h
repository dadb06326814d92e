// DTS audio: the core frame header (sync 7FFE8001, 16-bit big-endian form) and the size of the
// DTS-HD extension substream (sync 64582025) that may follow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvindel::es {

struct DtsCoreHeader {
  size_t frame_size = 0;  // bytes of the core frame
  int samples = 0;        // per frame
  int sample_rate = 0;
  int amode = 0;          // channel arrangement; 16 and up are user defined
  int main_channels = 0;  // without LFE; 0 for a user-defined arrangement
  bool lfe = false;
  int bits = 0;          // source resolution
  int nominal_kbps = 0;  // the coded rate index's value (0: open or variable)
  int actual_kbps = 0;   // from frame size and duration
};

inline bool IsDtsCoreSync(const uint8_t* d, size_t n) {
  return n >= 4 && d[0] == 0x7F && d[1] == 0xFE && d[2] == 0x80 && d[3] == 0x01;
}
inline bool IsDtsHdSync(const uint8_t* d, size_t n) {
  return n >= 4 && d[0] == 0x64 && d[1] == 0x58 && d[2] == 0x20 && d[3] == 0x25;
}

std::optional<DtsCoreHeader> ParseDtsCoreHeader(const uint8_t* data, size_t size);
// Size of the DTS-HD extension substream at data, or 0 when there is none.
size_t DtsHdSubstreamSize(const uint8_t* data, size_t size);

}  // namespace korvindel::es
