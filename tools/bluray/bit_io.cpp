#include "tools/bluray/bit_io.h"

#include <algorithm>
#include <limits>

namespace korvindel::bluray {

uint64_t BitReader::Bits(unsigned count) {
  uint64_t value = 0;
  const uint64_t total_bits = static_cast<uint64_t>(data_.size()) * 8;
  for (unsigned i = 0; i < count; ++i) {
    unsigned bit = 0;
    if (bit_pos_ < total_bits) {
      bit = (data_[bit_pos_ / 8] >> (7 - bit_pos_ % 8)) & 1u;
    } else {
      overrun_ = true;
    }
    value = (value << 1) | bit;
    ++bit_pos_;
  }
  return value;
}

void BitReader::SkipBits(uint64_t count) {
  const uint64_t total_bits = static_cast<uint64_t>(data_.size()) * 8;
  if (count > total_bits - std::min(bit_pos_, total_bits)) {
    overrun_ = true;
    bit_pos_ = total_bits;
    return;
  }
  bit_pos_ += count;
}

std::string BitReader::Chars(size_t count) {
  std::string s;
  s.reserve(std::min<size_t>(count, 256));
  for (size_t i = 0; i < count; ++i) s.push_back(static_cast<char>(U8()));
  return s;
}

std::vector<uint8_t> BitReader::RawBytes(size_t count) {
  Require(count, "raw block");
  std::vector<uint8_t> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(U8());
  return out;
}

void BitReader::Seek(uint64_t byte_pos) {
  const uint64_t total = data_.size();
  if (byte_pos > total) {
    overrun_ = true;
    byte_pos = total;
  }
  bit_pos_ = byte_pos * 8;
}

uint64_t BitReader::BytesLeft() const {
  const uint64_t pos = (bit_pos_ + 7) / 8;
  return pos >= data_.size() ? 0 : data_.size() - pos;
}

void BitReader::Require(uint64_t count, const char* what) const {
  if (overrun_ || BytesLeft() < count) {
    throw FormatError(std::string("truncated ") + what);
  }
}

void BitReader::CheckNoOverrun(const char* what) const {
  if (overrun_) throw FormatError(std::string("truncated ") + what);
}

void ByteWriter::Bits(uint64_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) {
    if (pending_bits_ == 0) out_.push_back(0);
    if ((value >> i) & 1u) out_.back() |= static_cast<uint8_t>(0x80u >> pending_bits_);
    pending_bits_ = (pending_bits_ + 1) % 8;
  }
}

void ByteWriter::Chars(const std::string& text, size_t count, char pad) {
  for (size_t i = 0; i < count; ++i) {
    out_.push_back(static_cast<uint8_t>(i < text.size() ? text[i] : pad));
  }
}

void ByteWriter::PatchU32(size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.at(pos + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void ByteWriter::PatchU16(size_t pos, uint16_t v) {
  out_.at(pos) = static_cast<uint8_t>(v >> 8);
  out_.at(pos + 1) = static_cast<uint8_t>(v);
}

LengthField::LengthField(ByteWriter& w, unsigned bytes) : w_(w), pos_(w.Pos()), bytes_(bytes) {
  w_.Zeros(bytes);
}

void LengthField::PadBodyTo(size_t body_bytes) {
  while (w_.Pos() - pos_ - bytes_ < body_bytes) w_.U8(0);
}

void LengthField::End() {
  const size_t length = w_.Pos() - pos_ - bytes_;
  if (bytes_ == 4) {
    if (length > std::numeric_limits<uint32_t>::max()) throw FormatError("section too large");
    w_.PatchU32(pos_, static_cast<uint32_t>(length));
  } else if (bytes_ == 2) {
    if (length > 0xffff) throw FormatError("section too large");
    w_.PatchU16(pos_, static_cast<uint16_t>(length));
  } else {
    if (length > 0xff) throw FormatError("section too large");
    w_.PatchU8(pos_, static_cast<uint8_t>(length));
  }
}

}  // namespace korvindel::bluray
