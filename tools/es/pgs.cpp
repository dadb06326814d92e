/*
 * Writes and reads the .sup record framing around PGS segments, with all numbers big-endian.
 * AppendSupRecord puts the SupHeader bytes in front of a segment, and ParseSupRecordHeader reads
 * them back along with the segment's type and size.
 */
#include "tools/es/pgs.h"

namespace korvindel::es {

namespace {
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
}  // namespace

std::array<uint8_t, kSupHeaderBytes> SupHeader(uint32_t pts, uint32_t dts) {
  return {'P',
          'G',
          static_cast<uint8_t>(pts >> 24),
          static_cast<uint8_t>(pts >> 16),
          static_cast<uint8_t>(pts >> 8),
          static_cast<uint8_t>(pts),
          static_cast<uint8_t>(dts >> 24),
          static_cast<uint8_t>(dts >> 16),
          static_cast<uint8_t>(dts >> 8),
          static_cast<uint8_t>(dts)};
}

void AppendSupRecord(uint32_t pts, uint32_t dts, const uint8_t* segment, size_t size,
                     std::vector<uint8_t>* out) {
  const std::array<uint8_t, kSupHeaderBytes> head = SupHeader(pts, dts);
  out->insert(out->end(), head.begin(), head.end());
  // segment must not point into *out, because the inserts can move its storage.
  out->insert(out->end(), segment, segment + size);
}

SupRecordHeader ParseSupRecordHeader(const uint8_t* data) {
  SupRecordHeader h;
  h.pts = Be32(data + 2);
  h.dts = Be32(data + 6);
  // The segment starts at byte 10, after the record header; size bytes 01 2C mean a 300-byte body.
  h.type = data[10];
  h.body_size = (size_t{data[11]} << 8) | data[12];
  return h;
}

}  // namespace korvindel::es
