// Byte-level building blocks of UDF (ECMA-167 with the OSTA UDF 2.50 rules): little-endian
// fields, descriptor tags with checksum and CRC, OSTA compressed unicode strings, time stamps
// and entity identifiers.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace korvindel::bluray::udf {

inline constexpr uint32_t kBlockSize = 2048;
inline constexpr uint16_t kUdfRevision = 0x0250;

// Descriptor tag identifiers.
enum TagId : uint16_t {
  kPrimaryVolume = 1,
  kAnchorPointer = 2,
  kImplementationUse = 4,
  kPartition = 5,
  kLogicalVolume = 6,
  kUnallocatedSpace = 7,
  kTerminating = 8,
  kLogicalVolumeIntegrity = 9,
  kFileSet = 256,
  kFileIdentifier = 257,
  kAllocationExtent = 258,
  kExtendedFileEntry = 266,
};

// A fixed-size little-endian record being filled in.
class Record {
 public:
  explicit Record(size_t size) : bytes_(size, 0) {}
  void U8(size_t at, uint8_t v) { bytes_.at(at) = v; }
  void U16(size_t at, uint16_t v);
  void U32(size_t at, uint32_t v);
  void U64(size_t at, uint64_t v);
  void Raw(size_t at, const std::vector<uint8_t>& data);
  void Text(size_t at, const char* text);  // ASCII bytes, no terminator
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Fills the 16-byte tag at the start of `descriptor` (CRC over everything after the tag).
void FinishTag(std::vector<uint8_t>& descriptor, uint16_t tag_id, uint32_t tag_location);

uint16_t Crc16Itu(const uint8_t* data, size_t size);

// OSTA compressed unicode of a UTF-8 text: 8-bit form when every character fits, else
// UTF-16BE. Throws std::runtime_error on invalid UTF-8.
std::vector<uint8_t> CompressedUnicode(const std::string& utf8);
// A dstring field of `field_size` bytes (content cut at a character boundary to fit).
std::vector<uint8_t> DString(const std::string& utf8, size_t field_size);

// 12-byte timestamp in UTC.
std::vector<uint8_t> Timestamp(std::time_t unix_time);

// charspec "OSTA Compressed Unicode" (64 bytes).
std::vector<uint8_t> OstaCharspec();

enum class EntitySuffix : uint8_t { kNone, kDomain, kUdf, kImplementation };
// 32-byte regid.
std::vector<uint8_t> EntityId(const char* identifier, EntitySuffix suffix);

// long_ad (16 bytes) and short_ad (8 bytes).
std::vector<uint8_t> LongAd(uint32_t length, uint32_t lbn, uint16_t partition,
                            uint32_t unique_id = 0);
std::vector<uint8_t> ShortAd(uint32_t length, uint32_t lbn);

}  // namespace korvindel::bluray::udf
