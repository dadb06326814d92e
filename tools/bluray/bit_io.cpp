/*
 * Implements the parts of the bit reader and writer that are more than one-liners. Reads past the
 * end go on yielding zeros; Require and CheckNoOverrun turn that state into a FormatError. The
 * writer appends bits, highest first, to a growing byte vector. LengthField works on the same
 * vector: it reserves zero bytes, remembers where they are and patches the section's size over
 * them in End.
 */
#include "tools/bluray/bit_io.h"

#include <algorithm>
#include <limits>

namespace korvindel::bluray {

std::string BitReader::Chars(size_t count) {
  std::string s;
  // Caps the reservation only: a larger count still returns that many characters.
  s.reserve(std::min<size_t>(count, 256));
  for (size_t i = 0; i < count; ++i) s.push_back(static_cast<char>(U8()));
  return s;
}

std::vector<uint8_t> BitReader::RawBytes(size_t count) {
  // Must come before the reserve, so that a huge count from a damaged file throws instead of
  // allocating.
  Require(count, "raw block");
  std::vector<uint8_t> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(U8());
  return out;
}

uint64_t BitReader::BytesLeft() const {
  // Rounds up, so a partly read byte no longer counts as left: at bit 9 the position is 2.
  const uint64_t pos = (bits_.position() + 7) / 8;
  return pos >= bits_.size() ? 0 : bits_.size() - pos;
}

void BitReader::Require(uint64_t count, const char* what) const {
  if (overrun() || BytesLeft() < count) {
    throw FormatError(std::string("truncated ") + what);
  }
}

void BitReader::CheckNoOverrun(const char* what) const {
  if (overrun()) throw FormatError(std::string("truncated ") + what);
}

void ByteWriter::Bits(uint64_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) {
    // Zero pending bits means the last byte is full. Bits(5, 3) on an aligned writer gives 0xA0
    // with 3 bits pending.
    if (pending_bits_ == 0) out_.push_back(0);
    if ((value >> i) & 1u) out_.back() |= static_cast<uint8_t>(0x80u >> pending_bits_);
    pending_bits_ = (pending_bits_ + 1) % 8;
  }
}

void ByteWriter::Chars(const std::string& text, size_t count, char pad) {
  // Appends whole bytes and ignores pending bits, so the writer must be byte aligned here.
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
    // Any width other than 4 or 2 ends up here and is patched as a single byte.
    if (length > 0xff) throw FormatError("section too large");
    w_.PatchU8(pos_, static_cast<uint8_t>(length));
  }
}

}  // namespace korvindel::bluray
