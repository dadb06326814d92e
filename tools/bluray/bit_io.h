// Big-endian bit reader and writer for the navigation files. The reader returns zeros past
// the end and remembers that it did, so a parser can read a fixed-size section and check once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/bluray/bdmv_model.h"
#include "tools/es/bit_reader.h"

namespace korvindel::bluray {

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> data) : bits_(data.data(), data.size()) {}

  uint64_t Bits(unsigned count) { return bits_.Bits64(static_cast<int>(count)); }
  uint8_t U8() { return static_cast<uint8_t>(Bits(8)); }
  uint16_t U16() { return static_cast<uint16_t>(Bits(16)); }
  uint32_t U32() { return static_cast<uint32_t>(Bits(32)); }
  bool Flag() { return Bits(1) != 0; }
  void SkipBits(uint64_t count) { bits_.Skip(count); }
  void SkipBytes(uint64_t count) { SkipBits(count * 8); }
  std::string Chars(size_t count);
  std::vector<uint8_t> RawBytes(size_t count);

  // Byte positions; Seek past the end is allowed and reads zeros (and sets overrun).
  void Seek(uint64_t byte_pos) { bits_.SeekByte(byte_pos); }
  uint64_t BytePos() const { return bits_.position() / 8; }
  size_t size() const { return bits_.size(); }
  // Bytes from the current (byte) position to the end; 0 past the end.
  uint64_t BytesLeft() const;
  bool overrun() const { return bits_.overrun(); }

  // Throws FormatError(what) unless `count` bytes are left.
  void Require(uint64_t count, const char* what) const;
  // Throws FormatError(what) if any read went past the end.
  void CheckNoOverrun(const char* what) const;

 private:
  es::BitReader bits_;
};

class ByteWriter {
 public:
  void Bits(uint64_t value, unsigned count);
  void U8(uint8_t v) { Bits(v, 8); }
  void U16(uint16_t v) { Bits(v, 16); }
  void U32(uint32_t v) { Bits(v, 32); }
  void Flag(bool v) { Bits(v ? 1 : 0, 1); }
  void Zeros(size_t bytes) { out_.insert(out_.end(), bytes, 0); }
  // Exactly `count` characters: cut or padded with `pad`.
  void Chars(const std::string& text, size_t count, char pad = '\0');
  void Raw(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

  size_t Pos() const { return out_.size(); }
  void PatchU32(size_t pos, uint32_t v);
  void PatchU16(size_t pos, uint16_t v);
  void PatchU8(size_t pos, uint8_t v) { out_.at(pos) = v; }
  std::vector<uint8_t>& bytes() { return out_; }

 private:
  std::vector<uint8_t> out_;
  unsigned pending_bits_ = 0;  // bits already used in the last byte (0 = byte aligned)
};

// A length field that is written before its section: Begin remembers the place, End fills
// in the bytes written since (excluding the field itself).
class LengthField {
 public:
  LengthField(ByteWriter& w, unsigned bytes);
  // Pads the section with zeros up to `body_bytes` (fixed-size sections).
  void PadBodyTo(size_t body_bytes);
  void End();

 private:
  ByteWriter& w_;
  size_t pos_;
  unsigned bytes_;
};

}  // namespace korvindel::bluray
