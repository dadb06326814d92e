#include "tools/eac3to/ts_demux.h"

namespace eac3to {
namespace {

constexpr int64_t kWrap = int64_t{1} << 33;

// Signed distance b - a on the 33-bit time stamp circle.
int64_t Distance(int64_t a, int64_t b) {
  int64_t d = (b - a) & (kWrap - 1);
  return d >= kWrap / 2 ? d - kWrap : d;
}

int64_t ReadTimestamp(const uint8_t* p) {
  return (static_cast<int64_t>(p[0] & 0x0e) << 29) | (static_cast<int64_t>(p[1]) << 22) |
         (static_cast<int64_t>(p[2] & 0xfe) << 14) | (static_cast<int64_t>(p[3]) << 7) |
         (p[4] >> 1);
}

}  // namespace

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
  for (PidState& st : states_) st.accepting = false;
}

int TsDemuxer::DetectPacketSize(const uint8_t* data, size_t size) {
  for (int candidate : {192, 188}) {
    int offset = candidate == 192 ? 4 : 0;
    int checked = 0;
    bool ok = true;
    for (size_t pos = offset; pos < size && checked < 8; pos += candidate, ++checked)
      if (data[pos] != 0x47) ok = false;
    if (ok && checked >= 1) return candidate;
  }
  return 0;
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
  int pid = ((ts[1] & 0x1f) << 8) | ts[2];
  int slot = slot_of_pid_[pid];
  if (slot < 0) return;
  PidState& st = states_[static_cast<size_t>(slot)];
  int afc = (ts[3] >> 4) & 3;
  if (!(afc & 1)) return;
  size_t start = 4;
  if (afc & 2) start += 1 + ts[4];
  if (start >= 188) return;
  const uint8_t* p = ts + start;
  size_t len = 188 - start;
  if (ts[1] & 0x40) {
    StartPes(st, p, len);
  } else if (st.accepting) {
    st.sink->Data(p, len);
  }
}

void TsDemuxer::StartPes(PidState& st, const uint8_t* p, size_t n) {
  if (n < 9 || p[0] != 0 || p[1] != 0 || p[2] != 1) {
    st.accepting = false;
    return;
  }
  int flags = p[7];
  size_t header_end = 9 + static_cast<size_t>(p[8]);
  if (header_end > n) {
    st.accepting = false;
    return;
  }
  int64_t pts = kNoTime, dts = kNoTime;
  if ((flags & 0x80) && p[8] >= 5) pts = ReadTimestamp(p + 9);
  if ((flags & 0x40) && p[8] >= 10) dts = ReadTimestamp(p + 14);
  if (pts != kNoTime) {
    int64_t rel = Distance(in_90k_, pts);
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
    if (dts != kNoTime) dts = Distance(in_90k_, dts) + offset_90k_;
  } else if (st.rule == WindowRule::kNone) {
    st.accepting = true;
  }
  if (!st.accepting) return;
  st.sink->Begin(pts, dts, kNoTime);
  if (header_end < n) st.sink->Data(p + header_end, n - header_end);
}

}  // namespace eac3to
