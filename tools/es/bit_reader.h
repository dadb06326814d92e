// MSB-first bit reader over a byte range: the one the stand-ins' header parsers and the
// navigation file parsers share. Reading, skipping or seeking past the end yields zeros and sets
// `overrun`, so a damaged header ends in a checked flag instead of a read out of bounds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvindel::es {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t Bits(int count) {  // up to 32
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }
  uint64_t Bits64(int count) {  // up to 64
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }
  uint32_t Bit() {
    uint32_t bit = 0;
    if (pos_ < size_ * 8) {
      bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    } else {
      overrun_ = true;
    }
    ++pos_;
    return bit;
  }
  void Skip(uint64_t count) {
    const uint64_t total = uint64_t{size_} * 8;
    if (count > total - std::min<uint64_t>(pos_, total)) {
      overrun_ = true;
      pos_ = total;
      return;
    }
    pos_ += count;
  }
  // To a byte position; past the end stops at the end.
  void SeekByte(uint64_t byte) {
    if (byte > size_) {
      overrun_ = true;
      byte = size_;
    }
    pos_ = byte * 8;
  }
  // Exp-Golomb codes of H.264/VC-1 headers.
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0) {
      if (++zeros > 31 || overrun_) {
        overrun_ = true;
        return 0;
      }
    }
    if (zeros == 0) return 0;
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  int32_t Se() {
    const uint32_t code = Ue();
    return (code & 1) ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }
  bool overrun() const { return overrun_; }
  uint64_t position() const { return pos_; }  // bits; beyond the end after an overrun
  size_t size() const { return size_; }       // bytes

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t pos_ = 0;
  bool overrun_ = false;
};

// H.264/VC-1 payloads escape start codes with 0x03 bytes; headers are read from the raw form.
inline std::vector<uint8_t> RemoveEmulationPrevention(const uint8_t* data, size_t size,
                                                      size_t max_out = 512) {
  std::vector<uint8_t> out;
  out.reserve(size < max_out ? size : max_out);
  int zeros = 0;
  for (size_t i = 0; i < size && out.size() < max_out; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

}  // namespace korvindel::es
