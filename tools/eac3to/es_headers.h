// Headers of audio frames as they sit in elementary streams: what the listing needs beyond
// what libavformat reports (dialog normalisation, the DTS core inside DTS-HD).
#pragma once

#include <cstddef>
#include <cstdint>

namespace eac3to {

struct Ac3Header {
  bool ok = false;
  bool enhanced = false;  // E-AC3
  int sample_rate = 0;
  int bitrate_kbps = 0;
  int channels = 0;  // including LFE
  bool lfe = false;
  int dialnorm_db = 0;  // -1 .. -31
  int frame_size = 0;   // bytes
};

// Parses the AC3 or E-AC3 frame header at data[0] (sync word 0x0B77).
Ac3Header ParseAc3Header(const uint8_t* data, size_t size);

struct DtsCoreHeader {
  bool ok = false;
  int frame_size = 0;  // bytes of the core frame
  int sample_rate = 0;
  int channels = 0;  // including LFE
  bool lfe = false;
  int bits = 0;
  int bitrate_kbps = 0;  // real rate from frame size and length
};

// Parses the DTS core frame header at data[0] (sync word 0x7FFE8001, big endian).
DtsCoreHeader ParseDtsCoreHeader(const uint8_t* data, size_t size);

inline bool IsAc3Sync(const uint8_t* d, size_t n) {
  return n >= 2 && d[0] == 0x0B && d[1] == 0x77;
}
inline bool IsDtsCoreSync(const uint8_t* d, size_t n) {
  return n >= 4 && d[0] == 0x7F && d[1] == 0xFE && d[2] == 0x80 && d[3] == 0x01;
}

// MSB-first bit reader that yields zeros past the end instead of reading beyond it.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Bits(int n);
  uint32_t Ue();  // Exp-Golomb, capped so damaged data cannot loop long
  int32_t Se();
  void Skip(int n) { pos_ += static_cast<size_t>(n); }
  bool Overrun() const { return pos_ > size_ * 8; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace eac3to

namespace eac3to {

// Sets an AC3 or E-AC3 frame's dialog normalisation to -31 dB (no level change on playback)
// in place and renews the frame's CRC. False when the frame is not a complete, known one.
bool RemoveDialnorm(uint8_t* frame, size_t size);

// CRC-16 (x^16 + x^15 + x^2 + 1, MSB first, initial 0) as AC3 frames carry it.
uint16_t Ac3Crc(const uint8_t* data, size_t size, uint16_t crc = 0);

}  // namespace eac3to
