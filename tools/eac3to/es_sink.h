// Where demuxed elementary-stream data goes: one Begin per PES packet (or container packet),
// then its bytes, and Finish once after the last clip.
#pragma once

#include <cstddef>
#include <cstdint>

namespace eac3to {

constexpr int64_t kNoTime = -1;

// Upper bound of one packet a sink holds in memory: far above any real audio frame or PGS
// display set, and what keeps a damaged stream without packet starts from growing unbounded.
constexpr size_t kMaxPacketBytes = 16 << 20;

class EsSink {
 public:
  virtual ~EsSink() = default;
  // Times are 90 kHz ticks from the start of the title, or kNoTime.
  virtual void Begin(int64_t pts_90k, int64_t dts_90k, int64_t duration_90k) = 0;
  virtual void Data(const uint8_t* data, size_t size) = 0;
  // Returns false when the sink could not complete its output; error() then says why.
  virtual bool Finish() = 0;
  virtual const char* error() const { return ""; }
};

}  // namespace eac3to
