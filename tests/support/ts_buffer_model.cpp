#include "tests/support/ts_buffer_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace korvindel::test_support {

namespace {

constexpr int64_t kClock = 27000000;  // arrival time stamps and PCR
constexpr int kTsSize = 188;
constexpr int64_t kAtsWrap = int64_t{1} << 30;
constexpr int64_t kTimeStampWrap = int64_t{1} << 33;

// H.264 level limits: MaxBR (units of the profile's rate factor, bit/s) and MaxCPB (units of
// the same factor, bits), level_idc 30..51.
struct LevelLimit {
  int level_idc;
  double max_br;
  double max_cpb;
};
constexpr LevelLimit kAvcLevels[] = {
    {30, 10000, 10000},   {31, 14000, 14000},   {32, 20000, 20000},
    {40, 20000, 25000},   {41, 50000, 62500},   {42, 50000, 62500},
    {50, 135000, 135000}, {51, 240000, 240000}, {52, 240000, 240000}};

// The NAL-unit rate factor of a profile: what one unit of MaxBR / MaxCPB is worth.
double NalRateFactor(int profile_idc) {
  switch (profile_idc) {
    case 100:
    case 118:  // multiview high
    case 128:  // stereo high
      return 1500;
    case 110:
      return 3600;
    case 122:
    case 244:
      return 4800;
    default:
      return 1200;
  }
}

BufferParams VideoParams(double rmax_bps, double eb_bits) {
  BufferParams p;
  p.rx_bps = 1.2 * rmax_bps;
  const double mux_rate = std::max(rmax_bps, 2000000.0);
  // BSmux (4 ms of the rate) plus BSoh (1/750 s of it), in bits.
  p.mb_bytes = (0.004 * mux_rate + mux_rate / 750.0) / 8.0;
  p.rbx_bps = rmax_bps;
  p.eb_bytes = eb_bits / 8.0;
  return p;
}

constexpr double kDiscRate = 48000000;  // Blu-ray TS_recording_rate

// 0.6 s at `rate_bps` plus two frames of `frame_bytes`.
double AudioBuffer(double rate_bps, double frame_bytes) {
  return 0.6 * rate_bps / 8.0 + 2 * frame_bytes;
}

BufferParams MainBufferParams(double rx_bps, double eb_bytes) {
  BufferParams p;
  p.rx_bps = rx_bps;
  p.eb_bytes = eb_bytes;
  return p;
}

}  // namespace

BufferParams BufferParamsFor(int stream_type, int profile_idc, int level_idc) {
  switch (stream_type) {
    case 0x1B:
    case 0x20: {
      // Disc players decode High@4.1 whatever lower level a stream signals, so their
      // buffers and rates are never smaller than that level's.
      if (profile_idc == 0) profile_idc = 100;
      level_idc = std::max(level_idc, 41);
      LevelLimit limit = kAvcLevels[4];
      for (const LevelLimit& l : kAvcLevels) {
        if (l.level_idc <= level_idc) limit = l;
      }
      // A disc stream's coded picture buffer holds at most 30 Mbit, whatever its level allows.
      const double factor = NalRateFactor(profile_idc);
      return VideoParams(factor * limit.max_br, std::min(factor * limit.max_cpb, 30000000.0));
    }
    case 0x01:
    case 0x02:
      return VideoParams(80000000, 9781248);  // MPEG-2 main profile, high level
    case 0xEA:
      return VideoParams(45000000, 45000000);  // VC-1 advanced profile, level 3
    case 0x03:
    case 0x04:
      return MainBufferParams(2000000, 3584);  // MPEG audio, as the systems standard has it
    // Blu-ray audio and graphics. Disc players take a whole audio frame in one burst (the
    // reference muxer sends a 640 kbit/s AC-3 frame as 14 back-to-back packets, ~350 ms
    // ahead), so TB drains at the disc's transfer rate, and the main buffer holds 0.6 s at
    // the coding type's top rate plus two of its largest frames.
    case 0x81:  // AC-3
    case 0xA1:
      return MainBufferParams(kDiscRate, AudioBuffer(640000, 3840));
    case 0x84:  // E-AC-3
      return MainBufferParams(kDiscRate, AudioBuffer(4736000, 4096));
    case 0x82:  // DTS
    case 0xA2:
      return MainBufferParams(kDiscRate, AudioBuffer(1536000, 8192));
    case 0x83:  // TrueHD with its AC-3
      return MainBufferParams(kDiscRate, AudioBuffer(18640000, 4096));
    case 0x85:  // DTS-HD high resolution, master audio
    case 0x86:
      return MainBufferParams(kDiscRate, AudioBuffer(24500000, 32768));
    case 0x80:  // LPCM: 8 channels of 24-bit 96 kHz at most
      return MainBufferParams(kDiscRate, AudioBuffer(27648000, 8192));
    case 0x90:  // presentation graphics: the coded data buffer
    case 0x91:
    case 0x92:
      return MainBufferParams(kDiscRate, 1 << 20);
    default:
      return MainBufferParams(2000000, 65536);
  }
}

bool MemoryPacketReader::Next(uint8_t packet[192]) {
  if (pos_ + 192 > bytes_.size()) return false;
  std::memcpy(packet, bytes_.data() + pos_, 192);
  pos_ += 192;
  return true;
}

FilePacketReader::FilePacketReader(const std::string& path)
    : file_(std::fopen(path.c_str(), "rb")) {
  if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

FilePacketReader::~FilePacketReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FilePacketReader::Next(uint8_t packet[192]) {
  return file_ != nullptr && std::fread(packet, 1, 192, file_) == 192;
}

void FilePacketReader::Rewind() {
  if (file_ != nullptr) std::rewind(file_);
}

bool ClipReport::Passed() const {
  if (!ok) return false;
  for (const StreamReport& s : streams) {
    if (!s.Passed()) return false;
  }
  return true;
}

namespace {

struct Unit {
  int64_t removal = 0;       // decode time on the arrival clock
  int64_t last_arrival = 0;  // of the unit's last packet
  double end = 0;            // cumulative payload bytes of the stream through this unit
};

struct Stream {
  StreamReport report;
  std::vector<Unit> units;
  double bytes = 0;  // cumulative payload of the first pass
  int64_t last_ts = -1;
  int64_t ts_wrap = 0;
  bool in_unit = false;
  uint64_t first_packet = 0;  // the packet that starts the first unit
  // The model's state in the second pass.
  size_t next_unit = 0;
  int64_t clock = INT64_MIN;
  double tb = 0, tb_payload = 0, mb = 0;
  double delivered = 0;  // cumulative bytes that reached EB
  double removed = 0;    // cumulative bytes of the units decoded so far
};

int64_t ReadTimeStamp(const uint8_t* p) {
  return (int64_t{(p[0] >> 1) & 7} << 30) | (int64_t{p[1]} << 22) | (int64_t{p[2] >> 1} << 15) |
         (int64_t{p[3]} << 7) | (p[4] >> 1);
}

// The TS payload of a 188-byte packet: its offset, or -1 when it has none.
int PayloadOffset(const uint8_t* ts) {
  const int control = (ts[3] >> 4) & 3;
  if ((control & 1) == 0) return -1;
  int offset = 4;
  if (control & 2) offset += 1 + ts[4];
  return offset < kTsSize ? offset : -1;
}

// PMT sections in one packet (the only form Blu-ray clips use): PID -> stream type.
void ReadPmt(const uint8_t* ts, int offset, std::map<int, Stream>* streams) {
  const int pointer = ts[offset];
  const uint8_t* s = ts + offset + 1 + pointer;
  const uint8_t* end = ts + kTsSize;
  if (s + 12 > end || s[0] != 0x02) return;
  const int section_length = ((s[1] & 0x0F) << 8) | s[2];
  const uint8_t* section_end = std::min(end, s + 3 + section_length - 4);
  const int program_info = ((s[10] & 0x0F) << 8) | s[11];
  for (const uint8_t* e = s + 12 + program_info; e + 5 <= section_end;) {
    const int pid = ((e[1] & 0x1F) << 8) | e[2];
    const int info = ((e[3] & 0x0F) << 8) | e[4];
    Stream& stream = (*streams)[pid];
    stream.report.pid = pid;
    stream.report.stream_type = e[0];
    e += 5 + info;
  }
}

// profile_idc and level_idc from an H.264 (subset) sequence parameter set in `data`.
bool FindSps(const uint8_t* data, size_t size, int* profile, int* level) {
  for (size_t i = 0; i + 6 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const int type = data[i + 3] & 0x1F;
    if (type == 7 || type == 15) {
      *profile = data[i + 4];
      *level = data[i + 6];
      return true;
    }
  }
  return false;
}

// Moves `ticks` worth of data through TB -> (MB ->) EB at the leak rates, in pieces within
// which every rate is constant.
void Flow(Stream& s, double ticks) {
  const BufferParams& p = s.report.params;
  const double rx = p.rx_bps / 8.0 / kClock;  // bytes per tick
  if (p.mb_bytes <= 0) {
    const double moved = std::min(s.tb, rx * ticks);
    if (moved <= 0) return;
    const double payload = s.tb_payload * moved / s.tb;
    s.tb -= moved;
    s.tb_payload -= payload;
    s.delivered += payload;
    return;
  }
  const double rbx = p.rbx_bps / 8.0 / kClock;
  for (int piece = 0; piece < 8 && ticks > 1e-9 && (s.tb > 0 || s.mb > 0); ++piece) {
    const double eb_room = p.eb_bytes - std::max(0.0, s.delivered - s.removed);
    double length = ticks;
    const double in = s.tb > 0 ? rx * s.tb_payload / s.tb : 0;  // payload rate into MB
    if (s.tb > 0) length = std::min(length, s.tb / rx);
    double out = 0;
    if (eb_room > 0) out = s.mb > 0 ? rbx : std::min(rbx, in);
    if (s.mb > 0 && out > in) length = std::min(length, s.mb / (out - in));
    if (out > 0) length = std::min(length, eb_room / out);
    if (length <= 0) length = ticks;  // EB just filled: nothing more moves
    if (s.tb > 0) {
      const double moved = std::min(s.tb, rx * length);
      s.tb_payload = std::max(0.0, s.tb_payload - in * length);
      s.tb -= moved;
    }
    s.mb = std::max(0.0, s.mb + (in - out) * length);
    s.delivered += out * length;
    ticks -= length;
  }
}

// Runs the stream's model up to `time`, decoding (removing) every unit due by then.
void AdvanceTo(Stream& s, int64_t time) {
  if (s.clock == INT64_MIN) s.clock = time;
  while (s.next_unit < s.units.size() && s.units[s.next_unit].removal <= time) {
    const Unit& u = s.units[s.next_unit];
    if (u.removal > s.clock) {
      Flow(s, static_cast<double>(u.removal - s.clock));
      s.clock = u.removal;
    }
    if (s.delivered + 0.5 < u.end) {
      ++s.report.underflows;
      s.report.max_lateness_ticks =
          std::max(s.report.max_lateness_ticks, u.last_arrival - u.removal);
    }
    s.removed = u.end;
    ++s.next_unit;
  }
  if (time > s.clock) {
    Flow(s, static_cast<double>(time - s.clock));
    s.clock = time;
  }
}

void NoteLevels(Stream& s) {
  StreamReport& r = s.report;
  const double eb = std::max(0.0, s.delivered - s.removed);
  r.max_tb_bytes = std::max(r.max_tb_bytes, s.tb);
  r.max_mb_bytes = std::max(r.max_mb_bytes, s.mb);
  r.max_eb_bytes = std::max(r.max_eb_bytes, eb);
  if (s.tb > r.params.tb_bytes + 0.5) ++r.tb_overflows;
  if (r.params.mb_bytes > 0 && s.mb > r.params.mb_bytes + 0.5) ++r.mb_overflows;
  if (eb > r.params.eb_bytes + 0.5) ++r.eb_overflows;
}

int64_t UnwrapTimeStamp(Stream& s, int64_t ts) {
  if (s.last_ts >= 0 && ts + kTimeStampWrap / 2 < s.last_ts) s.ts_wrap += kTimeStampWrap;
  s.last_ts = ts;
  return ts + s.ts_wrap;
}

}  // namespace

ClipReport CheckBuffers(SourcePacketReader& reader) {
  ClipReport report;
  std::map<int, Stream> streams;
  int pmt_pid = -1;
  uint8_t packet[192];
  int64_t ats_wrap = 0, last_ats = -1;
  int64_t first_pcr = -1, first_pcr_arrival = 0, last_pcr_arrival = -1;

  // First pass: the program map, every PES packet's size, decode time and last arrival, and
  // the PCRs.
  reader.Rewind();
  while (reader.Next(packet)) {
    const uint8_t* ts = packet + 4;
    if (ts[0] != 0x47) {
      report.error = "packet " + std::to_string(report.packets) + " has no sync byte";
      return report;
    }
    const int64_t ats =
        ((int64_t{packet[0]} << 24) | (packet[1] << 16) | (packet[2] << 8) | packet[3]) &
        (kAtsWrap - 1);
    if (last_ats >= 0 && ats < last_ats) ats_wrap += kAtsWrap;
    last_ats = ats;
    const int64_t arrival = ats + ats_wrap;
    ++report.packets;
    const int pid = ((ts[1] & 0x1F) << 8) | ts[2];
    const bool unit_start = (ts[1] & 0x40) != 0;
    if (((ts[3] >> 4) & 2) && ts[4] >= 7 && (ts[5] & 0x10)) {
      const int64_t base =
          (int64_t{ts[6]} << 25) | (ts[7] << 17) | (ts[8] << 9) | (ts[9] << 1) | (ts[10] >> 7);
      const int64_t pcr = base * 300 + (((ts[10] & 1) << 8) | ts[11]);
      if (first_pcr < 0) {
        first_pcr = pcr;
        first_pcr_arrival = arrival;
      } else {
        int64_t elapsed = pcr - first_pcr;
        if (elapsed < 0) elapsed += kTimeStampWrap * 300;
        report.max_pcr_jitter_ticks =
            std::max(report.max_pcr_jitter_ticks,
                     int64_t{std::llabs(elapsed - (arrival - first_pcr_arrival))});
        report.max_pcr_interval_ticks =
            std::max(report.max_pcr_interval_ticks, arrival - last_pcr_arrival);
      }
      last_pcr_arrival = arrival;
      ++report.pcrs;
    }
    const int offset = PayloadOffset(ts);
    if (offset < 0) continue;
    if (pid == 0 && unit_start && pmt_pid < 0) {
      // The first program other than number 0 (the network information).
      const uint8_t* s = ts + offset + 1 + ts[offset];
      if (s + 8 > ts + kTsSize || s[0] != 0x00) continue;
      const int section_length = ((s[1] & 0x0F) << 8) | s[2];
      const uint8_t* end = std::min(ts + kTsSize, s + 3 + section_length - 4);
      for (const uint8_t* e = s + 8; e + 4 <= end && pmt_pid < 0; e += 4) {
        if (e[0] != 0 || e[1] != 0) pmt_pid = ((e[2] & 0x1F) << 8) | e[3];
      }
      continue;
    }
    if (pid == pmt_pid && unit_start) {
      ReadPmt(ts, offset, &streams);
      continue;
    }
    auto it = streams.find(pid);
    if (it == streams.end()) continue;
    Stream& s = it->second;
    const uint8_t* payload = ts + offset;
    const int size = kTsSize - offset;
    if (unit_start && size >= 19 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1) {
      const int flags = payload[7] >> 6;
      if (flags >= 2) {
        Unit u;
        u.removal = UnwrapTimeStamp(s, ReadTimeStamp(payload + (flags == 3 ? 14 : 9)));
        if (!s.units.empty()) s.units.back().end = s.bytes;
        if (s.units.empty()) s.first_packet = report.packets - 1;
        s.units.push_back(u);
        s.in_unit = true;
        if ((s.report.stream_type == 0x1B || s.report.stream_type == 0x20) &&
            s.report.params.rx_bps == 0) {
          int profile = 0, level = 0;
          if (FindSps(payload, size, &profile, &level)) {
            s.report.params = BufferParamsFor(s.report.stream_type, profile, level);
          }
        }
      }
    }
    if (!s.in_unit) continue;
    s.bytes += size;
    s.units.back().last_arrival = arrival;
  }
  if (first_pcr < 0) {
    report.error = report.packets == 0 ? "no source packets" : "no PCR";
    return report;
  }
  // Decode times on the arrival clock: the first PCR ties the two together.
  for (auto& [pid, s] : streams) {
    if (s.units.empty()) continue;
    s.units.back().end = s.bytes;
    if (s.report.params.rx_bps == 0) s.report.params = BufferParamsFor(s.report.stream_type, 0, 0);
    for (Unit& u : s.units) {
      u.removal = u.removal * 300 - first_pcr + first_pcr_arrival;
      const int64_t lead = u.removal - u.last_arrival;
      if (u.removal - first_pcr_arrival >= 2 * kClock) {
        s.report.min_steady_lead_ticks = std::min(s.report.min_steady_lead_ticks, lead);
      }
      if (lead < s.report.min_lead_ticks) {
        s.report.min_lead_ticks = lead;
        s.report.min_lead_unit = &u - s.units.data();
      }
    }
    s.report.units = static_cast<int64_t>(s.units.size());
  }

  // Second pass: the buffers.
  reader.Rewind();
  ats_wrap = 0;
  last_ats = -1;
  uint64_t index = 0;
  while (reader.Next(packet)) {
    const uint8_t* ts = packet + 4;
    const int64_t ats =
        ((int64_t{packet[0]} << 24) | (packet[1] << 16) | (packet[2] << 8) | packet[3]) &
        (kAtsWrap - 1);
    if (last_ats >= 0 && ats < last_ats) ats_wrap += kAtsWrap;
    last_ats = ats;
    const int64_t arrival = ats + ats_wrap;
    const uint64_t packet_index = index++;
    const int pid = ((ts[1] & 0x1F) << 8) | ts[2];
    auto it = streams.find(pid);
    if (it == streams.end() || it->second.units.empty()) continue;
    Stream& s = it->second;
    AdvanceTo(s, arrival);
    const int offset = PayloadOffset(ts);
    // Bytes ahead of the first PES start belong to no unit the first pass counted.
    if (offset >= 0 && packet_index >= s.first_packet) s.tb_payload += kTsSize - offset;
    s.tb += kTsSize;
    NoteLevels(s);
  }
  for (auto& [pid, s] : streams) {
    if (s.units.empty()) continue;
    AdvanceTo(s, s.units.back().removal);
    report.streams.push_back(s.report);
  }
  report.ok = true;
  return report;
}

ClipReport CheckBuffers(const std::vector<uint8_t>& bytes) {
  MemoryPacketReader reader(bytes);
  return CheckBuffers(reader);
}

ClipReport CheckBuffersOfFile(const std::string& path) {
  FilePacketReader reader(path);
  if (!reader.is_open()) {
    ClipReport report;
    report.error = "can't open " + path;
    return report;
  }
  return CheckBuffers(reader);
}

std::string FormatReport(const ClipReport& report) {
  std::ostringstream out;
  if (!report.ok) {
    out << "not checked: " << report.error << "\n";
    return out.str();
  }
  out << report.packets << " packets, " << report.pcrs << " PCRs, PCR jitter "
      << report.max_pcr_jitter_ticks * 1000000 / kClock << " us, longest PCR gap "
      << report.max_pcr_interval_ticks * 1000 / kClock << " ms\n";
  char line[512];
  for (const StreamReport& s : report.streams) {
    std::snprintf(
        line, sizeof line,
        "PID 0x%04X type 0x%02X: %lld units, min lead %.1f ms (unit %lld; after 2 s %.1f ms), "
        "underflow %lld (worst %.1f ms late), overflow TB/MB/EB %lld/%lld/%lld, "
        "peak TB %.0f/%.0f MB %.0f/%.0f EB %.0f/%.0f bytes %s\n",
        s.pid, s.stream_type, static_cast<long long>(s.units), s.min_lead_ticks / 27000.0,
        static_cast<long long>(s.min_lead_unit),
        s.min_steady_lead_ticks == INT64_MAX ? 0.0 : s.min_steady_lead_ticks / 27000.0,
        static_cast<long long>(s.underflows), s.max_lateness_ticks / 27000.0,
        static_cast<long long>(s.tb_overflows), static_cast<long long>(s.mb_overflows),
        static_cast<long long>(s.eb_overflows), s.max_tb_bytes, s.params.tb_bytes, s.max_mb_bytes,
        s.params.mb_bytes, s.max_eb_bytes, s.params.eb_bytes, s.Passed() ? "ok" : "FAILED");
    out << line;
  }
  return out.str();
}

}  // namespace korvindel::test_support
