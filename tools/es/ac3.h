// AC3 and E-AC3 (Dolby Digital Plus) syncframe headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvindel::es {

struct Ac3Header {
  bool enhanced = false;  // E-AC3
  int stream_type = 0;    // E-AC3 strmtyp: 0 independent, 1 dependent, 2 AC3 wrapped, 3 reserved
  bool dependent() const { return enhanced && stream_type == 1; }
  size_t frame_size = 0;  // bytes
  int sample_rate = 0;
  int samples = 0;   // per frame
  int channels = 0;  // including LFE
  bool lfe = false;
  int bitrate_kbps = 0;  // AC3: the coded rate; E-AC3: from frame size and duration
  int dialnorm_db = 0;   // -1 .. -31
};

inline bool IsAc3Sync(const uint8_t* d, size_t n) {
  return n >= 2 && d[0] == 0x0B && d[1] == 0x77;
}

// The AC3 or E-AC3 header at data[0] (sync word 0x0B77); nothing when it is not a valid one.
std::optional<Ac3Header> ParseAc3Header(const uint8_t* data, size_t size);

}  // namespace korvindel::es
