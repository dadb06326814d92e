// Demultiplexes Blu-ray transport streams (192-byte packets; 188 also accepted) by PID into
// elementary-stream sinks. Kept deliberately lean: the copy path runs at close to disk speed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/eac3to/es_sink.h"

namespace eac3to {

enum class WindowRule {
  kNone,     // keep everything
  kStrict,   // keep PES whose PTS lies in [in, out)
  kEndOnly,  // keep PES unless their PTS lies at or after out (video: never cut a GOP's head)
};

class TsDemuxer {
 public:
  TsDemuxer();

  void Route(int pid, EsSink* sink, WindowRule rule);
  // The part of the clip that belongs to the title, and where that part starts in the title.
  // in_90k is also the zero point of the time stamps handed to the sinks.
  void SetWindow(int64_t in_90k, int64_t out_90k, int64_t title_offset_90k);

  // Detects 188/192-byte packets from the first bytes of a clip; 0 when neither fits.
  static int DetectPacketSize(const uint8_t* data, size_t size);
  void set_packet_size(int size) { packet_size_ = size; }
  int packet_size() const { return packet_size_; }

  // Feeds whole packets; returns the number of bytes consumed (a multiple of the packet size,
  // less when a resynchronisation needs more data).
  size_t Feed(const uint8_t* data, size_t size);
  int64_t sync_losses() const { return sync_losses_; }

 private:
  struct PidState {
    EsSink* sink = nullptr;
    WindowRule rule = WindowRule::kNone;
    bool accepting = false;
  };
  void OnPacket(const uint8_t* ts);
  void StartPes(PidState& st, const uint8_t* p, size_t n);

  std::array<int16_t, 8192> slot_of_pid_{};
  std::vector<PidState> states_;
  int packet_size_ = 192;
  int64_t in_90k_ = 0;
  int64_t out_90k_ = -1;
  int64_t offset_90k_ = 0;
  int64_t sync_losses_ = 0;
};

}  // namespace eac3to
