// Writes a Blu-ray transport stream file: 192-byte source packets (a 30-bit arrival time stamp
// in 27 MHz ticks, then the 188-byte TS packet), buffered into large writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvindel::tsmuxer {

class PacketSink {
 public:
  // Throws MuxError when the file cannot be created.
  explicit PacketSink(const std::string& path);
  ~PacketSink();
  PacketSink(const PacketSink&) = delete;
  PacketSink& operator=(const PacketSink&) = delete;

  // Returns the 188 bytes of a new TS packet whose arrival time is `time`.
  uint8_t* NewPacket(int64_t time) {
    if (used_ == buffer_.size()) Flush();
    uint8_t* p = buffer_.data() + used_;
    const uint32_t ats = static_cast<uint32_t>(time) & 0x3FFFFFFF;
    p[0] = static_cast<uint8_t>(ats >> 24);
    p[1] = static_cast<uint8_t>(ats >> 16);
    p[2] = static_cast<uint8_t>(ats >> 8);
    p[3] = static_cast<uint8_t>(ats);
    used_ += kSourcePacketBytes;
    ++count_;
    return p + 4;
  }
  // Both throw MuxError on a write error.
  void Flush();
  void Close();
  uint64_t count() const { return count_; }

  int64_t last_time = -1;  // arrival time of the last packet, kept by the muxer

 private:
  static constexpr size_t kSourcePacketBytes = 192;
  std::FILE* file_ = nullptr;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t count_ = 0;
};

}  // namespace korvindel::tsmuxer
