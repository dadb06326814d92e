/*
 * Builds the byte-level pieces of UDF descriptors: numbers, strings, timestamps, identifiers,
 * allocation descriptors and the tag. The Record setters write at explicit offsets, numbers low
 * byte first, and throw rather than grow the buffer. The other helpers mostly return finished
 * fields as byte vectors, which Record::Raw can place in a larger record. FinishTag has to come
 * last, because its CRC and checksum cover bytes that must not change afterwards.
 */
#include "tools/bluray/udf_descriptors.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace korvindel::bluray::udf {

void Record::U16(size_t at, uint16_t v) {
  bytes_.at(at) = static_cast<uint8_t>(v);
  bytes_.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

void Record::U32(size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

void Record::U64(size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

void Record::Raw(size_t at, const std::vector<uint8_t>& data) {
  if (at + data.size() > bytes_.size()) throw std::logic_error("UDF record overflow");
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (data.empty()) return;
  std::memcpy(bytes_.data() + at, data.data(), data.size());
}

void Record::Text(size_t at, const char* text) {
  for (size_t i = 0; text[i] != '\0'; ++i) bytes_.at(at + i) = static_cast<uint8_t>(text[i]);
}

// Works from the top bit down, starting at 0. The single byte 0x01 becomes 0x0100, reaches 0x8000
// after seven shifts, and the eighth gives 0x1021.
uint16_t Crc16Itu(const uint8_t* data, size_t size) {
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint16_t>(data[i] << 8);
    for (int b = 0; b < 8; ++b) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

// The first 16 bytes of d belong to the tag and are overwritten; the body after them must already
// be complete. A 512-byte descriptor gets a CRC length of 496.
void FinishTag(std::vector<uint8_t>& d, uint16_t tag_id, uint32_t tag_location) {
  if (d.size() < 16) throw std::logic_error("UDF descriptor shorter than its tag");
  const size_t crc_length = d.size() - 16;
  if (crc_length > 0xffff) throw std::logic_error("UDF descriptor too long");
  auto put16 = [&d](size_t at, uint16_t v) {
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, tag_id);
  put16(2, 3);  // descriptor version of NSR03
  d[4] = 0;
  d[5] = 0;
  put16(6, 0);  // tag serial number
  put16(8, Crc16Itu(d.data() + 16, crc_length));
  put16(10, static_cast<uint16_t>(crc_length));
  for (int i = 0; i < 4; ++i) d[12 + i] = static_cast<uint8_t>(tag_location >> (8 * i));
  // The sum needs the CRC fields in place and leaves out byte 4, where it is stored itself.
  uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    if (i != 4) sum = static_cast<uint8_t>(sum + d[i]);
  }
  d[4] = sum;
}

namespace {

std::vector<char32_t> DecodeUtf8(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xe0) == 0xc0) {
      cp = c & 0x1f;
      extra = 1;
    } else if ((c & 0xf0) == 0xe0) {
      cp = c & 0x0f;
      extra = 2;
    } else if ((c & 0xf8) == 0xf0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      throw std::runtime_error("name is not UTF-8: " + s);
    }
    if (extra > 0 && i + extra >= s.size()) throw std::runtime_error("name is not UTF-8: " + s);
    for (int k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) throw std::runtime_error("name is not UTF-8: " + s);
      // Each continuation byte adds six bits: C3 A9 starts with 0x03 and gives 0x03 << 6 | 0x29 =
      // 0xe9.
      cp = (cp << 6) | (cc & 0x3f);
    }
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

}  // namespace

std::vector<uint8_t> CompressedUnicode(const std::string& utf8) {
  const std::vector<char32_t> chars = DecodeUtf8(utf8);
  // A single character above 0xff switches the whole string to 16-bit units.
  bool narrow = true;
  for (char32_t c : chars) narrow = narrow && c <= 0xff;
  std::vector<uint8_t> out;
  if (chars.empty()) return out;
  out.push_back(narrow ? 8 : 16);
  for (char32_t c : chars) {
    if (narrow) {
      out.push_back(static_cast<uint8_t>(c));
    } else if (c <= 0xffff) {
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c));
    } else {
      // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves v = 0xf600, which gives
      // 0xd83d and 0xde00. Units are stored high byte first, unlike the numbers in a Record.
      const char32_t v = c - 0x10000;
      const auto hi = static_cast<uint16_t>(0xd800 + (v >> 10));
      const auto lo = static_cast<uint16_t>(0xdc00 + (v & 0x3ff));
      for (uint16_t unit : {hi, lo}) {
        out.push_back(static_cast<uint8_t>(unit >> 8));
        out.push_back(static_cast<uint8_t>(unit));
      }
    }
  }
  return out;
}

std::vector<uint8_t> DString(const std::string& utf8, size_t field_size) {
  std::vector<uint8_t> field(field_size, 0);
  std::vector<uint8_t> text = CompressedUnicode(utf8);
  if (text.empty()) return field;
  // An overlong text is shortened by whole units, so that no 16-bit unit is left half written.
  const size_t unit = text[0] == 8 ? 1 : 2;
  size_t used = text.size();
  while (used > field_size - 1) used -= unit;
  // A cut must not split a surrogate pair.
  if (unit == 2 && used > 1 && (text[used - 2] & 0xfc) == 0xd8) used -= 2;
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(used), field.begin());
  // The last byte holds the used length, which includes the leading compression ID: "ABC" in a
  // 32-byte field stores 4 in byte 31.
  field[field_size - 1] = static_cast<uint8_t>(used);
  return field;
}

std::vector<uint8_t> Timestamp(std::time_t unix_time) {
  std::tm tm{};
  gmtime_r(&unix_time, &tm);
  Record r(12);
  r.U16(0, 0x1000);  // type 1 (local time), offset 0 minutes: UTC
  r.U16(2, static_cast<uint16_t>(tm.tm_year + 1900));
  r.U8(4, static_cast<uint8_t>(tm.tm_mon + 1));
  r.U8(5, static_cast<uint8_t>(tm.tm_mday));
  r.U8(6, static_cast<uint8_t>(tm.tm_hour));
  r.U8(7, static_cast<uint8_t>(tm.tm_min));
  // tm_sec can be 60 in a leap second, which is stored as 59.
  r.U8(8, static_cast<uint8_t>(std::min(tm.tm_sec, 59)));
  return std::move(r.bytes());
}

std::vector<uint8_t> OstaCharspec() {
  Record r(64);
  r.U8(0, 0);  // CS0
  r.Text(1, "OSTA Compressed Unicode");
  return std::move(r.bytes());
}

std::vector<uint8_t> EntityId(const char* identifier, EntitySuffix suffix) {
  Record r(32);
  // Byte 0 is left for the flags, and 23 characters fit before the suffix at byte 24. Text checks
  // only against the end of the record.
  r.Text(1, identifier);
  switch (suffix) {
    case EntitySuffix::kDomain:
      r.U16(24, kUdfRevision);  // domain flags stay 0: not write-protected
      break;
    case EntitySuffix::kUdf:
      r.U16(24, kUdfRevision);
      r.U8(26, 6);  // OS class UNIX
      r.U8(27, 5);  // OS identifier Linux
      break;
    case EntitySuffix::kImplementation:
      // No revision comes before the OS bytes here, so they sit two bytes earlier than in the kUdf
      // suffix.
      r.U8(24, 6);
      r.U8(25, 5);
      break;
    case EntitySuffix::kNone:
      break;
  }
  return std::move(r.bytes());
}

std::vector<uint8_t> LongAd(uint32_t length, uint32_t lbn, uint16_t partition, uint32_t unique_id) {
  Record r(16);
  r.U32(0, length);
  r.U32(4, lbn);
  r.U16(8, partition);
  r.U32(12, unique_id);  // implementation use: flags (2 bytes) then the UDF unique id
  return std::move(r.bytes());
}

// This form has no partition field; the block number counts within the partition that holds the
// descriptor.
std::vector<uint8_t> ShortAd(uint32_t length, uint32_t lbn) {
  Record r(8);
  r.U32(0, length);
  r.U32(4, lbn);
  return std::move(r.bytes());
}

}  // namespace korvindel::bluray::udf
