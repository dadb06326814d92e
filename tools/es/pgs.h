// PGS (presentation graphics) framing: segments (type, 16-bit size, body) as a PES payload
// carries them, and the .sup file record that puts "PG", PTS and DTS in front of each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvindel::es {

constexpr size_t kPgsSegmentHeaderBytes = 3;  // type, size
constexpr size_t kSupHeaderBytes = 10;        // "PG", PTS, DTS (90 kHz, low 32 bits)
constexpr uint8_t kPgsPresentationComposition = 0x16;

// The segment at data[0]: its whole size with the 3-byte header, or 0 when it is cut off.
inline size_t PgsSegmentSize(const uint8_t* data, size_t size) {
  if (size < kPgsSegmentHeaderBytes) return 0;
  const size_t whole = kPgsSegmentHeaderBytes + ((size_t{data[1]} << 8) | data[2]);
  return whole <= size ? whole : 0;
}

// Calls fn(segment, bytes) for each whole segment of a PES payload in order; a cut-off last
// segment is left out.
template <typename Fn>
void ForEachPgsSegment(const uint8_t* data, size_t size, Fn&& fn) {
  size_t pos = 0;
  while (const size_t whole = PgsSegmentSize(data + pos, size - pos)) {
    fn(data + pos, whole);
    pos += whole;
  }
}

inline bool IsSupRecord(const uint8_t* data, size_t size) {
  return size >= 2 && data[0] == 'P' && data[1] == 'G';
}

std::array<uint8_t, kSupHeaderBytes> SupHeader(uint32_t pts, uint32_t dts);
// Appends a .sup record: the header, then the segment (with its own 3-byte header).
void AppendSupRecord(uint32_t pts, uint32_t dts, const uint8_t* segment, size_t size,
                     std::vector<uint8_t>* out);

struct SupRecordHeader {
  uint32_t pts = 0;
  uint32_t dts = 0;
  uint8_t type = 0;
  size_t body_size = 0;  // after the segment's 3-byte header
};
// The record header at data[0]; the caller has checked IsSupRecord and 13 bytes.
SupRecordHeader ParseSupRecordHeader(const uint8_t* data);

}  // namespace korvindel::es
