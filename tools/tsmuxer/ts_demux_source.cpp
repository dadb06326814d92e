/*
 * Reads transport stream files for two purposes: probing which streams a file holds and when they
 * start, and extracting one PID as a byte stream. Both rest on PacketReader, which finds the
 * packet size and hands out one packet at a time. The probe follows the PAT to the program map,
 * then collects the first PTS of each listed stream and picks the time origin. Extraction strips
 * packet and PES headers; for PGS it also collects whole PES packets, because each segment is
 * written out with its packet's time stamps.
 */
#include "tools/tsmuxer/ts_demux_source.h"

#include <algorithm>
#include <cstring>

#include "tools/es/pgs.h"
#include "tools/es/ts_packet.h"

namespace korvindel::tsmuxer {

namespace {

constexpr size_t kTs = es::kTsPacketBytes;
constexpr uint64_t kProbeBytes = 32u << 20;

bool IsVideoType(uint8_t type) {
  return type == 0x1B || type == 0xEA || type == 0x02 || type == 0x20 || type == 0x24;
}

// Walks the TS packets of a file.
class PacketReader {
 public:
  explicit PacketReader(const std::string& path) : file_(OpenFileSource(path)) {
    uint8_t head[192 * 3];
    const size_t got = file_->Read(head, sizeof head);
    // Three packets in a row must agree.
    const int size = es::DetectPacketSize(head, got, 3, 3);
    if (size == 0) {
      throw MuxError("\"" + path + "\" is not a transport stream (track= needs an .m2ts or .ts)");
    }
    packet_size_ = static_cast<size_t>(size);
    // The bytes used for detection have already left the source, so they become the first buffer
    // contents; otherwise the first packets would be missing.
    buffer_.assign(head, head + got);
  }

  // The pointer handed out points into buffer_ and holds only until the next call, which may move
  // or overwrite the data. An incomplete packet at the end of the file is ignored.
  bool Next(const uint8_t** ts) {
    if (pos_ + packet_size_ > buffer_.size()) {
      // The unread tail moves to the front so that a packet split between two reads becomes whole.
      // With 188-byte packets, the 576 detection bytes hold three packets and leave 12 bytes to
      // carry over.
      const size_t left = buffer_.size() - pos_;
      std::memmove(buffer_.data(), buffer_.data() + pos_, left);
      buffer_.resize(packet_size_ * 4096);
      const size_t got = file_->Read(buffer_.data() + left, buffer_.size() - left);
      buffer_.resize(left + got);
      pos_ = 0;
      if (buffer_.size() < packet_size_) return false;
    }
    // Skips whatever precedes the packet proper: 4 bytes when packets take 192 bytes, none at 188.
    const uint8_t* p = buffer_.data() + pos_ + (packet_size_ - kTs);
    pos_ += packet_size_;
    if (p[0] != 0x47) throw MuxError("lost transport stream sync");
    *ts = p;
    return true;
  }

  size_t packet_size() const { return packet_size_; }
  const ByteSource& file() const { return *file_; }

 private:
  std::unique_ptr<ByteSource> file_;
  size_t packet_size_ = 192;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
};

class TsTrackSource : public ByteSource {
 public:
  TsTrackSource(const std::string& path, int pid, TsFraming framing)
      : packets_(path), pid_(pid), framing_(framing) {}

  size_t Read(uint8_t* out, size_t count) override {
    size_t done = 0;
    while (done < count) {
      // Fill runs only when pending_ is fully drained, so clearing it here loses nothing.
      if (pending_pos_ == pending_.size()) {
        pending_.clear();
        pending_pos_ = 0;
        if (!Fill()) break;
        continue;
      }
      const size_t take = std::min(count - done, pending_.size() - pending_pos_);
      std::memcpy(out + done, pending_.data() + pending_pos_, take);
      pending_pos_ += take;
      done += take;
    }
    return done;
  }
  // Progress is measured over the whole file, with all its PIDs, not over the bytes of the chosen
  // track.
  uint64_t total_bytes() const override { return packets_.file().total_bytes(); }
  uint64_t position() const override { return packets_.file().position(); }

 private:
  // Adds at least one byte to pending_, or returns false at the end.
  bool Fill() {
    const uint8_t* p = nullptr;
    while (packets_.Next(&p)) {
      if (es::PidOf(p) != pid_) continue;
      size_t size = 0;
      const uint8_t* payload = es::TsPayload(p, &size);
      if (payload == nullptr) continue;
      if (es::StartsPayloadUnit(p)) {
        if (!es::HasPesStartCode(payload, size)) {
          throw MuxError("PID " + std::to_string(pid_) + " does not carry PES packets");
        }
        const std::optional<es::PesHeader> pes = es::ParsePesHeader(payload, size);
        if (!pes) continue;
        const bool had_pes = in_pes_;
        // A PES packet is known to be complete only when the next one starts. It must be emitted
        // before the lines below replace pes_pts_ and pes_dts_, or its segments would get the
        // wrong times.
        if (framing_ == TsFraming::kPgsSegments && had_pes) EmitPgs();
        // A packet without a PTS keeps the previous one, and a missing DTS falls back to the PTS.
        pes_pts_ = pes->has_pts ? pes->pts : pes_pts_;
        pes_dts_ = pes->has_dts ? pes->dts : pes_pts_;
        payload += pes->size;
        size -= pes->size;
        in_pes_ = true;
        if (framing_ == TsFraming::kPgsSegments) {
          pes_.assign(payload, payload + size);
          // Nothing is pending after the first PES start, since no earlier packet was there to
          // emit; reading then goes on.
          if (!pending_.empty()) return true;
          continue;
        }
      }
      if (!in_pes_) continue;  // joined in the middle of a PES packet
      if (framing_ == TsFraming::kPgsSegments) {
        pes_.insert(pes_.end(), payload, payload + size);
        continue;
      }
      pending_.insert(pending_.end(), payload, payload + size);
      // Payloads are gathered to about 64 KiB per call; a smaller remainder is delivered at the
      // end of the file.
      if (pending_.size() >= 65536) return true;
    }
    // No further start will come to push out the last packet. Clearing in_pes_ keeps a later call
    // from flushing again.
    if (framing_ == TsFraming::kPgsSegments && in_pes_) {
      EmitPgs();
      in_pes_ = false;
    }
    return !pending_.empty();
  }

  void EmitPgs() {
    // A PES packet may hold several segments; each gets the packet's time stamps.
    es::ForEachPgsSegment(pes_.data(), pes_.size(), [&](const uint8_t* segment, size_t size) {
      // The record takes 32-bit times, so the top bit of a 33-bit time stamp is dropped.
      es::AppendSupRecord(static_cast<uint32_t>(pes_pts_), static_cast<uint32_t>(pes_dts_), segment,
                          size, &pending_);
    });
    pes_.clear();
  }

  PacketReader packets_;
  int pid_;
  TsFraming framing_;
  std::vector<uint8_t> pending_;
  size_t pending_pos_ = 0;
  std::vector<uint8_t> pes_;
  int64_t pes_pts_ = 0;
  int64_t pes_dts_ = 0;
  bool in_pes_ = false;
};

}  // namespace

// The result points into streams and is valid only while that vector is unchanged; nullptr means
// the PID is not listed.
const TsStreamFacts* TsProbe::Find(int pid) const {
  for (const TsStreamFacts& s : streams) {
    if (s.pid == pid) return &s;
  }
  return nullptr;
}

TsProbe ProbeTransportStream(const std::string& path) {
  PacketReader packets(path);
  TsProbe probe;
  probe.packet_size = packets.packet_size();
  int pmt_pid = -1;
  bool have_pmt = false;
  const uint8_t* p = nullptr;
  // The position includes bytes read ahead into the buffer. A stream with no PTS found by the
  // limit keeps first_pts at -1.
  while (packets.Next(&p) && packets.file().position() < kProbeBytes) {
    const int pid = es::PidOf(p);
    size_t size = 0;
    const uint8_t* payload = es::TsPayload(p, &size);
    if (payload == nullptr || !es::StartsPayloadUnit(p)) continue;
    if (have_pmt) {
      for (TsStreamFacts& s : probe.streams) {
        // The 14 bytes cover the 9-byte fixed PES header and the 5-byte PTS that follows when its
        // flag is set.
        if (s.pid == pid && s.first_pts < 0 && size >= 14 && payload[0] == 0 && payload[1] == 0 &&
            payload[2] == 1 && (payload[7] & 0x80)) {
          s.first_pts = es::ReadPesTimestamp(payload + 9);
        }
      }
      if (std::all_of(probe.streams.begin(), probe.streams.end(),
                      [](const TsStreamFacts& s) { return s.first_pts >= 0; })) {
        break;
      }
      continue;
    }
    // The first payload byte is the pointer field, the number of bytes to skip before the section
    // starts.
    if (size < 1 || size_t{payload[0]} + 1 >= size) continue;
    const uint8_t* s = payload + 1 + payload[0];
    const size_t left = size - 1 - payload[0];
    if (left < 12) continue;
    // Section length counts from after its own field, hence the 3. The end is capped at this
    // packet, so map entries beyond it are not read.
    const size_t end = std::min(left, (size_t{s[1] & 0x0Fu} << 8 | s[2]) + 3);
    if (end < 16) continue;
    if (pid == 0 && s[0] == 0x00 && pmt_pid < 0) {
      // Entries take 4 bytes from offset 8, and the last 4 bytes are the CRC. With one program,
      // end is 16 and only i = 8 fits. Program number 0 names the network PID and is passed over.
      for (size_t i = 8; i + 4 <= end - 4; i += 4) {
        if (((s[i] << 8) | s[i + 1]) != 0) {
          pmt_pid = ((s[i + 2] & 0x1F) << 8) | s[i + 3];
          break;
        }
      }
    } else if (pid == pmt_pid && s[0] == 0x02) {
      // Stream entries start after the program descriptors: 12 bytes of those put the first entry
      // at 24.
      size_t i = 12 + ((size_t{s[10] & 0x0Fu} << 8) | s[11]);
      while (i + 5 <= end - 4) {
        TsStreamFacts facts;
        facts.stream_type = s[i];
        facts.pid = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
        probe.streams.push_back(facts);
        // Each entry is 5 bytes plus its own descriptors, so 6 descriptor bytes make a step of 11.
        i += 5 + ((size_t{s[i + 3] & 0x0Fu} << 8) | s[i + 4]);
      }
      have_pmt = true;
    }
  }
  if (!have_pmt) throw MuxError("no program map found in \"" + path + "\"");
  int64_t origin = -1;
  // The second pass, over every stream type, runs only if no video PTS was found. With audio at
  // 89000 and video at 90000, the origin is 90000.
  for (int pass = 0; pass < 2 && origin < 0; ++pass) {
    for (const TsStreamFacts& s : probe.streams) {
      if (s.first_pts < 0 || (pass == 0 && !IsVideoType(s.stream_type))) continue;
      if (origin < 0 || s.first_pts < origin) origin = s.first_pts;
    }
  }
  probe.time_origin = origin < 0 ? 0 : origin;
  return probe;
}

// Selector 2 gives the second stream of the program map, while 0x20 and above must match a listed
// PID. Zero, negative and unmatched values give -1.
int ResolveTrack(const TsProbe& probe, int selector) {
  if (selector >= 0x20) return probe.Find(selector) != nullptr ? selector : -1;
  if (selector < 1 || static_cast<size_t>(selector) > probe.streams.size()) return -1;
  return probe.streams[static_cast<size_t>(selector) - 1].pid;
}

// The PID is not checked against the program map; one that never occurs yields an empty stream
// after the whole file has been read.
std::unique_ptr<ByteSource> OpenTransportStreamTrack(const std::string& path, int pid,
                                                     TsFraming framing) {
  return std::make_unique<TsTrackSource>(path, pid, framing);
}

}  // namespace korvindel::tsmuxer
