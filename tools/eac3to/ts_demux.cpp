/*
 * Splits a transport stream by PID: Route ties a PID to a sink, and Feed passes the payload of
 * routed packets to it. A packet that starts a PES decides, by time stamp and rule, whether that
 * PES is kept, and the packets that continue it obey the decision. SetWindow comes before the Feed
 * calls of a clip, and the packet size must match the data.
 */
#include "tools/eac3to/ts_demux.h"

#include "tools/es/ts_packet.h"

namespace eac3to {
using korvindel::es::TimestampDistance;

// Zero is a valid slot, so a zeroed array would send every PID to the first route.
TsDemuxer::TsDemuxer() {
  slot_of_pid_.fill(-1);
}

void TsDemuxer::Route(int pid, EsSink* sink, WindowRule rule) {
  if (pid < 0 || pid >= 8192) return;
  slot_of_pid_[pid] = static_cast<int16_t>(states_.size());
  states_.push_back({sink, rule, false});
}

void TsDemuxer::SetWindow(int64_t in_90k, int64_t out_90k, int64_t title_offset_90k) {
  in_90k_ = in_90k;
  out_90k_ = out_90k;
  offset_90k_ = title_offset_90k;
  // Payload that continues a PES of the previous clip is dropped until a new PES starts.
  for (PidState& st : states_) st.accepting = false;
}

int TsDemuxer::DetectPacketSize(const uint8_t* data, size_t size) {
  return korvindel::es::DetectPacketSize(data, size, 1, 8);
}

size_t TsDemuxer::Feed(const uint8_t* data, size_t size) {
  const size_t n = static_cast<size_t>(packet_size_);
  const size_t head = n == 192 ? 4 : 0;
  size_t pos = 0;
  while (pos + n <= size) {
    const uint8_t* ts = data + pos + head;
    if (ts[0] != 0x47) {
      // Lost sync: look for the next position where two packets in a row start with 0x47.
      ++sync_losses_;
      size_t next = pos + 1;
      while (next + 2 * n <= size && !(data[next + head] == 0x47 && data[next + head + n] == 0x47))
        ++next;
      // The bytes from next on are not consumed: the caller has to feed them again with more data
      // behind them.
      if (next + 2 * n > size) return next;
      pos = next;
      continue;
    }
    OnPacket(ts);
    pos += n;
  }
  return pos;
}

void TsDemuxer::OnPacket(const uint8_t* ts) {
  int slot = slot_of_pid_[korvindel::es::PidOf(ts)];
  if (slot < 0) return;
  PidState& st = states_[static_cast<size_t>(slot)];
  size_t len = 0;
  const uint8_t* p = korvindel::es::TsPayload(ts, &len);
  if (p == nullptr) return;
  if (korvindel::es::StartsPayloadUnit(ts)) {
    StartPes(st, p, len);
  } else if (st.accepting) {
    st.sink->Data(p, len);
  }
}

void TsDemuxer::StartPes(PidState& st, const uint8_t* p, size_t n) {
  const std::optional<korvindel::es::PesHeader> pes = korvindel::es::ParsePesHeader(p, n);
  if (!pes) {
    st.accepting = false;
    return;
  }
  const size_t header_end = pes->size;
  int64_t pts = pes->has_pts ? pes->pts : kNoTime;
  int64_t dts = pes->has_dts ? pes->dts : kNoTime;
  if (pts != kNoTime) {
    // With in at 900000 and an offset of 1800000, a PTS of 945000 gives rel 45000 and reaches the
    // sink as 1845000.
    int64_t rel = TimestampDistance(in_90k_, pts);
    int64_t length = out_90k_ >= 0 ? out_90k_ - in_90k_ : -1;
    switch (st.rule) {
      case WindowRule::kNone:
        st.accepting = true;
        break;
      case WindowRule::kStrict:
        st.accepting = rel >= 0 && (length < 0 || rel < length);
        break;
      case WindowRule::kEndOnly:
        st.accepting = length < 0 || rel < length;
        break;
    }
    pts = rel + offset_90k_;
    if (dts != kNoTime) dts = TimestampDistance(in_90k_, dts) + offset_90k_;
  } else if (st.rule == WindowRule::kNone) {
    st.accepting = true;
  }
  // Under a window rule, a PES without a PTS keeps the state left by the PES before it.
  if (!st.accepting) return;
  st.sink->Begin(pts, dts, kNoTime);
  if (header_end < n) st.sink->Data(p + header_end, n - header_end);
}

}  // namespace eac3to
