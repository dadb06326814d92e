// Transport stream packets (188 bytes, or 192 with the Blu-ray arrival time stamp in front)
// and the PES headers they start: the packet layer both stand-ins' demuxers read through.
// Inline: the copy path runs every packet of a disc through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvindel::es {

constexpr size_t kTsPacketBytes = 188;
constexpr uint8_t kTsSync = 0x47;
constexpr int64_t kTimestampWrap = int64_t{1} << 33;

// 192 or 188 when the sync bytes of the first packets in data (at least `min_packets`, at
// most `max_packets` of them) sit where that size puts them, 192 tried first; 0 otherwise.
inline int DetectPacketSize(const uint8_t* data, size_t size, int min_packets, int max_packets) {
  for (const int candidate : {192, 188}) {
    const size_t first = candidate == 192 ? 4 : 0;
    int checked = 0;
    bool ok = true;
    for (size_t pos = first; pos < size && checked < max_packets; pos += candidate, ++checked) {
      if (data[pos] != kTsSync) ok = false;
    }
    if (ok && checked >= min_packets) return candidate;
  }
  return 0;
}

inline int PidOf(const uint8_t* ts) {
  return ((ts[1] & 0x1F) << 8) | ts[2];
}
inline bool StartsPayloadUnit(const uint8_t* ts) {
  return (ts[1] & 0x40) != 0;
}

// The payload of a 188-byte packet (after any adaptation field), or null when it has none.
inline const uint8_t* TsPayload(const uint8_t* ts, size_t* size) {
  const int afc = (ts[3] >> 4) & 3;
  if (!(afc & 1)) return nullptr;
  size_t start = 4;
  if (afc & 2) start += 1 + size_t{ts[4]};
  if (start >= kTsPacketBytes) return nullptr;
  *size = kTsPacketBytes - start;
  return ts + start;
}

// A 33-bit PTS/DTS as PES headers code it (marker bits skipped).
inline int64_t ReadPesTimestamp(const uint8_t* p) {
  return (int64_t{p[0] & 0x0E} << 29) | (int64_t{p[1]} << 22) | (int64_t{p[2] & 0xFE} << 14) |
         (int64_t{p[3]} << 7) | (p[4] >> 1);
}

// Signed distance b - a on the 33-bit time stamp circle.
inline int64_t TimestampDistance(int64_t a, int64_t b) {
  const int64_t d = (b - a) & (kTimestampWrap - 1);
  return d >= kTimestampWrap / 2 ? d - kTimestampWrap : d;
}

inline bool HasPesStartCode(const uint8_t* p, size_t n) {
  return n >= 9 && p[0] == 0 && p[1] == 0 && p[2] == 1;
}

struct PesHeader {
  size_t size = 0;  // bytes up to the payload
  bool has_pts = false;
  bool has_dts = false;
  int64_t pts = 0;
  int64_t dts = 0;
};

// The PES header at the start of a payload unit; nothing when there is no start code or the
// header runs past n. A time stamp counts only when the header is long enough to hold it.
inline std::optional<PesHeader> ParsePesHeader(const uint8_t* p, size_t n) {
  if (!HasPesStartCode(p, n)) return std::nullopt;
  PesHeader h;
  h.size = 9 + size_t{p[8]};
  if (h.size > n) return std::nullopt;
  const int flags = p[7];
  h.has_pts = (flags & 0x80) && p[8] >= 5;
  h.has_dts = (flags & 0x40) && p[8] >= 10;
  if (h.has_pts) h.pts = ReadPesTimestamp(p + 9);
  if (h.has_dts) h.dts = ReadPesTimestamp(p + 14);
  return h;
}

}  // namespace korvindel::es
