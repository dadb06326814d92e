#include "tools/tsmuxer/ts_muxer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

#include "tools/tsmuxer/packet_sink.h"

namespace korvindel::tsmuxer {

namespace {

constexpr int kTsSize = 188;
constexpr int kPacketsPerUnit = 32;  // 6144-byte aligned units
constexpr uint16_t kPatPid = 0;
constexpr uint16_t kPmtPid = 0x100;
constexpr uint16_t kNullPid = 0x1FFF;
constexpr uint16_t kOwnPcrPid = 0x1001;
constexpr uint8_t kMvcStreamType = 0x20;
constexpr int64_t kClock = 27000000;           // arrival time stamps and PCR count 27 MHz
constexpr int64_t kPcrInterval = kClock / 25;  // 40 ms; players want one at least every 100 ms
constexpr int64_t kPsiInterval = kClock / 11;  // ~90 ms
constexpr int64_t kFileRateBps = 48000000;     // a Blu-ray clip's recording rate

void WriteTimeStamp(uint8_t* out, int prefix, int64_t ts) {
  const uint64_t v = static_cast<uint64_t>(ts) & ((uint64_t{1} << 33) - 1);
  out[0] = static_cast<uint8_t>((prefix << 4) | ((v >> 29) & 0x0E) | 1);
  out[1] = static_cast<uint8_t>(v >> 22);
  out[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
  out[3] = static_cast<uint8_t>(v >> 7);
  out[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

struct TrackState {
  MuxTrack* track = nullptr;
  StreamInfo info;
  bool ended = false;
  bool has_unit = false;
  AccessUnit unit;
  std::deque<AccessUnit> ahead;  // read before muxing began, to size the start-up preload
  // Video units released and not yet decoded (decode time, PES bytes): what sits in the
  // decoder's buffer once they have arrived.
  std::deque<std::pair<int64_t, int64_t>> in_decoder;
  int64_t in_decoder_bytes = 0;
  uint8_t header[32];
  size_t header_size = 0;
  size_t total = 0;  // header + payload
  size_t sent = 0;   // bytes of header + payload already packetised
  int packets = 0;
  int packets_sent = 0;
  int64_t deadline = 0;  // the unit's decode time (27 MHz): earliest deadline goes first
  int64_t release = 0;   // the earliest its packets may arrive (27 MHz)
  uint8_t cc = 0;
  bool is_ep_track = false;
  bool dependent = false;  // goes into the dependent-view stream
  TrackResult result;
};

class Muxer {
 public:
  Muxer(std::vector<MuxTrack>& tracks, const MuxSettings& settings, const std::string& path,
        const ProgressFn& progress)
      : settings_(settings), sink_(path), progress_(progress) {
    if (!settings.dependent_path.empty()) {
      dependent_sink_ = std::make_unique<PacketSink>(settings.dependent_path);
    }
    min_gap_ = kTsSize * 8 * kClock / settings.max_rate_bps;
    // Each file alone stays within a single clip's rate (the line may carry more for 3D).
    file_min_gap_ = kTsSize * 8 * kClock / std::min(settings.max_rate_bps, kFileRateBps);
    audio_ahead_ = settings.vbv_len_ms * (kClock / 1000);
    for (MuxTrack& t : tracks) {
      TrackState s;
      s.track = &t;
      s.info = t.stream->info();
      if (s.info.kind == StreamKind::kAudio) {
        // Dolby and DTS audio travel as extended stream 0xFD on request, else as private 1.
        s.info.pes_stream_id =
            settings.new_audio_pes && s.info.stream_id_extension != 0 ? 0xFD : 0xBD;
      }
      s.result.pid = t.pid;
      s.result.info = s.info;
      s.result.language = t.language;
      s.result.plane = t.plane;
      s.dependent = dependent_sink_ != nullptr && s.info.stream_type == kMvcStreamType;
      if (s.info.kind == StreamKind::kVideo && s.dependent && dependent_ep_pid_ == 0) {
        s.is_ep_track = true;
        dependent_ep_pid_ = t.pid;
      } else if (s.info.kind == StreamKind::kVideo && !s.dependent && ep_pid_ == 0) {
        s.is_ep_track = true;
        ep_pid_ = t.pid;
      }
      states_.push_back(std::move(s));
    }
    pcr_pid_ = (settings.pcr_on_own_pid || ep_pid_ == 0) ? 0x1001 : ep_pid_;
    pat_ = BuildPat();
    pmt_ = BuildPmt(false, pcr_pid_);
    if (dependent_sink_) dependent_pmt_ = BuildPmt(true, kOwnPcrPid);
  }

  MuxResult Run() {
    // At most a second more than --vbv-len: odd time stamps at a stream's start must not make
    // video go out seconds ahead for the whole clip.
    const int64_t vbv_start = (settings_.start_pts - settings_.vbv_len_ms * 90) * 300;
    now_ = std::clamp(StartUpPreload(), vbv_start - kClock, vbv_start);
    video_ahead_ = settings_.start_pts * 300 - now_;
    for (TrackState& s : states_) LoadUnit(&s);
    next_psi_ = now_;
    next_pcr_ = now_;
    uint64_t since_progress = 0;
    for (;;) {
      // Earliest deadline first among the streams whose next packet may go soonest; the line
      // sends as soon as one may, so a stream that fell behind catches up at the mux rate.
      int64_t send_time = std::numeric_limits<int64_t>::max();
      TrackState* best = nullptr;
      for (TrackState& s : states_) {
        if (!s.has_unit) continue;
        const int64_t t = EarliestSend(s);
        if (t < send_time || (t == send_time && s.deadline < best->deadline)) {
          send_time = t;
          best = &s;
        }
      }
      if (best == nullptr) break;
      if (first_pcr_time_ < 0 || std::min(next_psi_, next_pcr_) <= send_time) {
        WriteDueSystemPackets();
        continue;
      }
      Advance(send_time, SinkOf(*best));
      WriteTrackPacket(best);
      if (++since_progress >= 2048 && progress_) {
        since_progress = 0;
        progress_(Fraction());
      }
    }
    // The PCR runs on to the presentation end: stream readers take the PCR span for the
    // clip's length, and the clip must not read a frame or more short.
    const int64_t final_pcr = first_pcr_time_ + (PresentationEnd() - PresentationStart()) * 300;
    while (std::min(next_psi_, next_pcr_) < final_pcr) WriteDueSystemPackets();
    if (last_pcr_time_ < final_pcr) {
      Advance(final_pcr, sink_);
      WritePcr();
    }
    // Close on a whole aligned unit, as the disc format asks.
    PadToAlignedUnit(sink_);
    sink_.Close();
    MuxResult result;
    if (dependent_sink_) {
      PadToAlignedUnit(*dependent_sink_);
      dependent_sink_->Close();
      result.dependent_source_packets = dependent_sink_->count();
      result.dependent_ep_map = std::move(dependent_ep_map_);
      result.dependent_ep_pid = dependent_ep_pid_;
    }
    result.source_packets = sink_.count();
    result.pcr_pid = pcr_pid_;
    result.ep_pid = ep_pid_;
    result.ep_map = std::move(ep_map_);
    result.start_pts = std::numeric_limits<int64_t>::max();
    result.end_pts = 0;
    for (TrackState& s : states_) {
      if (s.result.first_pts < 0) continue;
      // The (base view) video track decides the play time when there is one.
      if (ep_pid_ != 0 && (!s.is_ep_track || s.dependent)) continue;
      result.start_pts = std::min(result.start_pts, s.result.first_pts);
      result.end_pts = std::max(result.end_pts, s.result.end_pts);
    }
    if (result.start_pts == std::numeric_limits<int64_t>::max()) {
      throw MuxError("no access unit found in any input stream");
    }
    for (TrackState& s : states_) result.tracks.push_back(s.result);
    if (progress_) progress_(1.0);
    return result;
  }

 private:
  double Fraction() const {
    uint64_t done = 0;
    uint64_t total = 0;
    for (const TrackState& s : states_) {
      done += s.track->stream->bytes_read();
      total += s.track->stream->total_bytes();
    }
    return total > 0 ? std::min(1.0, static_cast<double>(done) / total) : 0.0;
  }

  void PadToAlignedUnit(PacketSink& sink) {
    while (sink.count() % kPacketsPerUnit != 0) {
      Advance(now_, sink);
      uint8_t* p = sink.NewPacket(now_);
      p[0] = 0x47;
      p[1] = kNullPid >> 8;
      p[2] = kNullPid & 0xFF;
      p[3] = 0x10;
      std::memset(p + 4, 0xFF, kTsSize - 4);
    }
  }

  // PAT and PMT, or the PCR, whichever is due first; the very first time both.
  void WriteDueSystemPackets() {
    const bool first = first_pcr_time_ < 0;
    const bool psi = first || next_psi_ <= next_pcr_;
    Advance(psi ? next_psi_ : next_pcr_, sink_);
    if (psi) {
      WritePsi();
      next_psi_ = now_ + kPsiInterval;
      if (!first) return;
      Advance(now_, sink_);
    }
    WritePcr();
    next_pcr_ = now_ + kPcrInterval;
  }

  // The clip's presentation times (90 kHz): the (base view) video's first picture when there
  // is video, and the end of the stream that lasts longest.
  int64_t PresentationStart() const {
    int64_t start = std::numeric_limits<int64_t>::max();
    for (const TrackState& s : states_) {
      if (s.result.first_pts < 0 || (ep_pid_ != 0 && (!s.is_ep_track || s.dependent))) continue;
      start = std::min(start, s.result.first_pts);
    }
    return start == std::numeric_limits<int64_t>::max() ? 0 : start;
  }
  int64_t PresentationEnd() const {
    int64_t end = 0;
    for (const TrackState& s : states_) end = std::max(end, s.result.end_pts);
    return end;
  }

  PacketSink& SinkOf(const TrackState& s) { return s.dependent ? *dependent_sink_ : sink_; }

  // The earliest a stream's next packet may arrive: released, and both the shared line and
  // its own file within their rates.
  int64_t EarliestSend(const TrackState& s) {
    const PacketSink& sink = SinkOf(s);
    int64_t t = std::max(s.release, last_time_ < 0 ? now_ : last_time_ + min_gap_);
    if (sink.last_time >= 0) t = std::max(t, sink.last_time + file_min_gap_);
    return t;
  }

  // Moves the clock to the arrival time of the next packet of `sink`.
  void Advance(int64_t desired, PacketSink& sink) {
    int64_t earliest = last_time_ < 0 ? desired : last_time_ + min_gap_;
    if (sink.last_time >= 0) earliest = std::max(earliest, sink.last_time + file_min_gap_);
    now_ = std::max(desired, earliest);
    last_time_ = now_;
    sink.last_time = now_;
  }

  // An encoder may fill the decoder's buffer at the start further than --vbv-len of preload
  // at the mux rate can deliver. From the units of each stream's first second, the time the
  // first PCR must lead so that, sent at the line's and each file's rate in deadline order,
  // every one is whole in the decoder a frame ahead of its decode time.
  int64_t StartUpPreload() {
    constexpr int64_t kWindow = 90000;        // 1 s of decode time (90 kHz)
    constexpr int64_t kMargin = kClock / 25;  // 40 ms
    struct Need {
      int64_t deadline;
      int64_t packets;
      bool dependent;
    };
    std::vector<Need> needs;
    for (TrackState& s : states_) {
      for (;;) {
        AccessUnit u;
        if (!s.track->stream->Next(&u)) break;
        const int64_t dts = u.dts;
        if (dts <= kWindow) {
          // A PES header of at most 32 bytes; one packet more for an adaptation field.
          needs.push_back({(settings_.start_pts + dts) * 300,
                           static_cast<int64_t>(u.data.size() + 32 + 183) / 184 + 1, s.dependent});
        }
        s.ahead.push_back(std::move(u));
        if (dts > kWindow) break;
      }
    }
    std::stable_sort(needs.begin(), needs.end(),
                     [](const Need& a, const Need& b) { return a.deadline < b.deadline; });
    int64_t earliest = std::numeric_limits<int64_t>::max();
    int64_t line_packets = 0;
    int64_t file_packets[2] = {0, 0};
    for (const Need& n : needs) {
      line_packets += n.packets;
      file_packets[n.dependent] += n.packets;
      // PAT, PMT and PCR take about one packet in 15 at these rates: counted as 1/8.
      const int64_t send =
          std::max(line_packets * min_gap_, file_packets[n.dependent] * file_min_gap_);
      earliest = std::min(earliest, n.deadline - kMargin - send - send / 8);
    }
    return earliest;
  }

  void LoadUnit(TrackState* s) {
    s->has_unit = false;
    if (s->ended) return;
    if (!s->ahead.empty()) {
      s->unit = std::move(s->ahead.front());
      s->ahead.pop_front();
    } else if (!s->track->stream->Next(&s->unit)) {
      s->ended = true;
      return;
    }
    AccessUnit& u = s->unit;
    const int64_t pts = settings_.start_pts + u.pts;
    const int64_t dts = settings_.start_pts + u.dts;
    if (u.offset_metadata_pts_at >= 0 &&
        static_cast<size_t>(u.offset_metadata_pts_at) + 5 <= u.data.size()) {
      // Marker bits keep the rewritten bytes free of start-code-like zero runs.
      uint8_t* t = u.data.data() + u.offset_metadata_pts_at;
      const uint64_t v = static_cast<uint64_t>(dts) & ((uint64_t{1} << 33) - 1);
      t[0] = static_cast<uint8_t>((v >> 30) & 0x07);
      t[1] = static_cast<uint8_t>(0x80 | ((v >> 23) & 0x7F));
      t[2] = static_cast<uint8_t>(v >> 15);
      t[3] = static_cast<uint8_t>(0x80 | ((v >> 8) & 0x7F));
      t[4] = static_cast<uint8_t>(v);
    }
    if (s->result.first_pts < 0 || pts < s->result.first_pts) s->result.first_pts = pts;
    s->result.end_pts = std::max(s->result.end_pts, pts + u.duration);
    ++s->result.units;

    uint8_t* h = s->header;
    h[0] = 0;
    h[1] = 0;
    h[2] = 1;
    size_t n = 6;
    const bool extended = s->info.pes_stream_id == 0xFD;
    h[3] = s->info.pes_stream_id;
    h[n++] = 0x84;  // marker bits, data_alignment_indicator
    const bool with_dts = dts != pts;
    h[n++] = static_cast<uint8_t>((with_dts ? 0xC0 : 0x80) | (extended ? 0x01 : 0));
    h[n++] = static_cast<uint8_t>((with_dts ? 10 : 5) + (extended ? 3 : 0));
    WriteTimeStamp(h + n, with_dts ? 3 : 2, pts);
    n += 5;
    if (with_dts) {
      WriteTimeStamp(h + n, 1, dts);
      n += 5;
    }
    if (extended) {
      h[n++] = 0x01;  // PES_extension_flag_2
      h[n++] = 0x81;  // marker, extension field length 1
      h[n++] = u.stream_id_extension != 0 ? u.stream_id_extension : s->info.stream_id_extension;
    }
    const size_t pes_length = n - 6 + u.data.size();
    const size_t written = pes_length > 0xFFFF ? 0 : pes_length;
    h[4] = static_cast<uint8_t>(written >> 8);
    h[5] = static_cast<uint8_t>(written);
    s->header_size = n;
    s->total = n + u.data.size();
    s->sent = 0;
    s->packets_sent = 0;
    const size_t first_capacity = u.random_access && s->is_ep_track ? 182 : 184;
    s->packets =
        1 +
        static_cast<int>((s->total > first_capacity ? s->total - first_capacity : 0) + 183) / 184;
    // A unit may go once it is no further ahead of its decode time than the preload: the
    // decoder's buffer then never holds more than the encoder assumed at the start. Audio and
    // subtitles keep to --vbv-len, for their smaller buffers.
    s->deadline = dts * 300;
    s->release = s->deadline - (s->info.kind == StreamKind::kVideo ? video_ahead_ : audio_ahead_);
    if (s->info.kind == StreamKind::kVideo) HoldWithinDecoderBuffer(s);
    s->has_unit = true;
  }

  // A video unit also waits until the units before it have left enough room in the decoder's
  // buffer: a disc stream's coded picture buffer holds at most 30 Mbit, and a run of large
  // pictures sent a preload ahead could fill more.
  void HoldWithinDecoderBuffer(TrackState* s) {
    constexpr int64_t kDecoderBufferBytes = 30000000 / 8;
    while (!s->in_decoder.empty() && s->in_decoder.front().first <= now_) {
      s->in_decoder_bytes -= s->in_decoder.front().second;
      s->in_decoder.pop_front();
    }
    const int64_t size = static_cast<int64_t>(s->total);
    int64_t excess = s->in_decoder_bytes + size - kDecoderBufferBytes;
    for (const auto& [deadline, bytes] : s->in_decoder) {
      if (excess <= 0) break;
      s->release = std::max(s->release, deadline);
      excess -= bytes;
    }
    s->in_decoder.emplace_back(s->deadline, size);
    s->in_decoder_bytes += size;
  }

  void WriteTrackPacket(TrackState* s) {
    PacketSink& sink = s->dependent ? *dependent_sink_ : sink_;
    std::vector<EpEntry>& ep_map = s->dependent ? dependent_ep_map_ : ep_map_;
    uint8_t* p = sink.NewPacket(now_);
    const bool start = s->packets_sent == 0;
    const bool random_access = start && s->unit.random_access && s->is_ep_track;
    const size_t remaining = s->total - s->sent;
    size_t capacity = 184;
    size_t af_length = 0;  // adaptation_field_length, with the length byte itself extra
    bool has_af = false;
    if (random_access) {
      has_af = true;
      af_length = 1;
      capacity = 182;
    }
    if (remaining < capacity) {
      // Stuff the adaptation field so the payload ends exactly at the packet's end.
      const size_t fill = capacity - remaining;
      if (!has_af) {
        has_af = true;
        af_length = fill - 1;
      } else {
        af_length += fill;
      }
      capacity = remaining;
    }
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((start ? 0x40 : 0) | (s->track->pid >> 8));
    p[2] = static_cast<uint8_t>(s->track->pid);
    p[3] = static_cast<uint8_t>((has_af ? 0x30 : 0x10) | s->cc);
    s->cc = (s->cc + 1) & 0x0F;
    size_t pos = 4;
    if (has_af) {
      p[pos++] = static_cast<uint8_t>(af_length);
      if (af_length > 0) {
        p[pos++] = random_access ? 0x40 : 0x00;
        std::memset(p + pos, 0xFF, af_length - 1);
        pos += af_length - 1;
      }
    }
    // Copy header bytes, then payload bytes.
    size_t copied = 0;
    while (copied < capacity) {
      if (s->sent < s->header_size) {
        const size_t take = std::min(capacity - copied, s->header_size - s->sent);
        std::memcpy(p + pos + copied, s->header + s->sent, take);
        copied += take;
        s->sent += take;
      } else {
        const size_t offset = s->sent - s->header_size;
        const size_t take = std::min(capacity - copied, s->unit.data.size() - offset);
        std::memcpy(p + pos + copied, s->unit.data.data() + offset, take);
        copied += take;
        s->sent += take;
      }
    }
    const uint32_t spn = static_cast<uint32_t>(sink.count() - 1);
    if (random_access) {
      EpEntry e;
      e.pts = settings_.start_pts + s->unit.pts;
      e.spn = spn;
      e.end_spn = spn;
      ep_map.push_back(e);
    }
    ++s->packets_sent;
    if (s->sent == s->total) {
      if (s->is_ep_track && s->unit.random_access && !ep_map.empty()) ep_map.back().end_spn = spn;
      LoadUnit(s);
    }
  }

  void WriteSection(PacketSink& sink, uint16_t pid, const std::vector<uint8_t>& section,
                    uint8_t* cc) {
    uint8_t* p = sink.NewPacket(now_);
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>(0x40 | (pid >> 8));
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>(0x10 | *cc);
    *cc = (*cc + 1) & 0x0F;
    p[4] = 0;  // pointer_field
    std::memcpy(p + 5, section.data(), section.size());
    std::memset(p + 5 + section.size(), 0xFF, kTsSize - 5 - section.size());
  }

  void WritePsi() {
    WriteSection(sink_, kPatPid, pat_, &pat_cc_);
    Advance(now_, sink_);
    WriteSection(sink_, kPmtPid, pmt_, &pmt_cc_);
    if (dependent_sink_) {
      Advance(now_, *dependent_sink_);
      WriteSection(*dependent_sink_, kPatPid, pat_, &dependent_pat_cc_);
      Advance(now_, *dependent_sink_);
      WriteSection(*dependent_sink_, kPmtPid, dependent_pmt_, &dependent_pmt_cc_);
    }
  }

  // The PCR goes into both streams: each is a transport stream of its own that a demuxer may
  // read alone, and the dependent-view clip's STC sequence names its PCR PID.
  void WritePcr() {
    if (first_pcr_time_ < 0) first_pcr_time_ = now_;
    last_pcr_time_ = now_;
    WritePcrPacket(sink_, pcr_pid_);
    if (dependent_sink_) {
      Advance(now_, *dependent_sink_);
      WritePcrPacket(*dependent_sink_, kOwnPcrPid);
    }
  }

  void WritePcrPacket(PacketSink& sink, uint16_t pcr_pid) {
    uint8_t* p = sink.NewPacket(now_);
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>(pcr_pid >> 8);
    p[2] = static_cast<uint8_t>(pcr_pid);
    // Adaptation field only: the continuity counter does not advance.
    uint8_t cc = pcr_cc_;
    for (TrackState& s : states_) {
      if (s.track->pid == pcr_pid) cc = static_cast<uint8_t>((s.cc + 15) & 0x0F);
    }
    p[3] = static_cast<uint8_t>(0x20 | cc);
    p[4] = 183;
    p[5] = 0x10;  // PCR_flag
    const uint64_t base = static_cast<uint64_t>(now_ / 300) & ((uint64_t{1} << 33) - 1);
    const uint32_t ext = static_cast<uint32_t>(now_ % 300);
    p[6] = static_cast<uint8_t>(base >> 25);
    p[7] = static_cast<uint8_t>(base >> 17);
    p[8] = static_cast<uint8_t>(base >> 9);
    p[9] = static_cast<uint8_t>(base >> 1);
    p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
    p[11] = static_cast<uint8_t>(ext);
    std::memset(p + 12, 0xFF, kTsSize - 12);
  }

  static void FinishSection(std::vector<uint8_t>* s) {
    // section_length counts from after its own field through the CRC.
    const size_t length = s->size() - 3 + 4;
    (*s)[1] = static_cast<uint8_t>(0xB0 | (length >> 8));
    (*s)[2] = static_cast<uint8_t>(length);
    const uint32_t crc = Crc32Mpeg(s->data(), s->size());
    for (int i = 3; i >= 0; --i) s->push_back(static_cast<uint8_t>(crc >> (8 * i)));
  }

  static std::vector<uint8_t> BuildPat() {
    std::vector<uint8_t> pat = {0x00,
                                0,
                                0,
                                0x00,
                                0x01,
                                0xC1,
                                0x00,
                                0x00,
                                0x00,
                                0x01,
                                static_cast<uint8_t>(0xE0 | (kPmtPid >> 8)),
                                static_cast<uint8_t>(kPmtPid)};
    FinishSection(&pat);
    return pat;
  }

  // The program map of the main stream (every track but a separated dependent view) or of the
  // dependent-view stream (that view alone).
  std::vector<uint8_t> BuildPmt(bool dependent, uint16_t pcr_pid) const {
    std::vector<uint8_t> s = {0x02,
                              0,
                              0,
                              0x00,
                              0x01,
                              0xC1,
                              0x00,
                              0x00,
                              static_cast<uint8_t>(0xE0 | (pcr_pid >> 8)),
                              static_cast<uint8_t>(pcr_pid)};
    // Program registration "HDMV" tells demuxers to read the Blu-ray stream types.
    const uint8_t program_info[] = {0x05, 0x04, 'H',  'D',  'M',  'V',
                                    0x88, 0x04, 0x0F, 0xFF, 0xFC, 0xFC};
    s.push_back(static_cast<uint8_t>(0xF0 | (sizeof program_info >> 8)));
    s.push_back(static_cast<uint8_t>(sizeof program_info));
    s.insert(s.end(), std::begin(program_info), std::end(program_info));
    for (const TrackState& t : states_) {
      if (t.dependent != dependent) continue;
      std::vector<uint8_t> es;
      if (t.info.kind == StreamKind::kVideo) {
        const int aspect = t.info.aspect_w == 4 ? 2 : 3;
        es = {0x05,
              0x08,
              'H',
              'D',
              'M',
              'V',
              0xFF,
              t.info.stream_type,
              static_cast<uint8_t>((BdVideoFormat(t.info) << 4) | BdFrameRate(t.info)),
              static_cast<uint8_t>((aspect << 4) | 0x0F)};
      } else if (t.info.stream_type == 0x81 || t.info.stream_type == 0x84) {
        es = {0x05, 0x04, 'A', 'C', '-', '3'};
      } else if (t.info.kind == StreamKind::kAudio) {
        es = {0x05,
              0x08,
              'H',
              'D',
              'M',
              'V',
              0xFF,
              t.info.stream_type,
              static_cast<uint8_t>((BdAudioFormat(t.info) << 4) | BdSampleRate(t.info)),
              0xFF};
      }
      // An ISO 639 language descriptor, where players and stream readers (MediaInfo among
      // them) look for a track's language; the navigation files alone hold it otherwise.
      const std::string& lang = t.track->language;
      if (t.info.kind != StreamKind::kVideo && lang.size() == 3) {
        es.insert(es.end(), {0x0A, 0x04, static_cast<uint8_t>(lang[0]),
                             static_cast<uint8_t>(lang[1]), static_cast<uint8_t>(lang[2]), 0x00});
      }
      s.push_back(t.info.stream_type);
      s.push_back(static_cast<uint8_t>(0xE0 | (t.track->pid >> 8)));
      s.push_back(static_cast<uint8_t>(t.track->pid));
      s.push_back(static_cast<uint8_t>(0xF0 | (es.size() >> 8)));
      s.push_back(static_cast<uint8_t>(es.size()));
      s.insert(s.end(), es.begin(), es.end());
    }
    FinishSection(&s);
    if (s.size() > kTsSize - 5) throw MuxError("too many streams for one program map");
    return s;
  }

  MuxSettings settings_;
  PacketSink sink_;
  std::unique_ptr<PacketSink> dependent_sink_;
  std::vector<EpEntry> dependent_ep_map_;
  uint16_t dependent_ep_pid_ = 0;
  std::vector<uint8_t> dependent_pmt_;
  uint8_t dependent_pat_cc_ = 0;
  uint8_t dependent_pmt_cc_ = 0;
  ProgressFn progress_;
  std::vector<TrackState> states_;
  std::vector<EpEntry> ep_map_;
  uint16_t ep_pid_ = 0;
  uint16_t pcr_pid_ = 0x1001;
  int64_t min_gap_ = 0;
  int64_t file_min_gap_ = 0;
  int64_t first_pcr_time_ = -1;
  int64_t last_pcr_time_ = -1;
  int64_t next_psi_ = 0;
  int64_t next_pcr_ = 0;
  int64_t video_ahead_ = 0;  // the start-up preload: how far ahead video may be sent
  int64_t audio_ahead_ = 0;
  int64_t now_ = 0;
  int64_t last_time_ = -1;
  std::vector<uint8_t> pat_;
  std::vector<uint8_t> pmt_;
  uint8_t pat_cc_ = 0;
  uint8_t pmt_cc_ = 0;
  uint8_t pcr_cc_ = 0;
};

}  // namespace

MuxResult MuxTransportStream(std::vector<MuxTrack>& tracks, const MuxSettings& settings,
                             const std::string& output_path, const ProgressFn& progress) {
  Muxer muxer(tracks, settings, output_path, progress);
  return muxer.Run();
}

}  // namespace korvindel::tsmuxer
