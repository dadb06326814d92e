#include "tools/tsmuxer/ts_demux_source.h"

#include <cstring>
#include <vector>

namespace korvindel::tsmuxer {

namespace {

constexpr size_t kTs = 188;

class TsTrackSource : public ByteSource {
 public:
  TsTrackSource(const std::string& path, int selector) : path_(path), file_(OpenFileSource(path)) {
    DetectPacketSize(path);
    pid_ = selector >= 0x20 ? selector : FindPidOfTrack(selector);
    if (pid_ < 0) {
      throw MuxError("track " + std::to_string(selector) + " not found in \"" + path + "\"");
    }
    Rewind();
  }

  size_t Read(uint8_t* out, size_t count) override {
    size_t done = 0;
    while (done < count) {
      if (pending_pos_ == pending_.size()) {
        pending_.clear();
        pending_pos_ = 0;
        if (!FillPending()) break;
        continue;
      }
      const size_t take = std::min(count - done, pending_.size() - pending_pos_);
      std::memcpy(out + done, pending_.data() + pending_pos_, take);
      pending_pos_ += take;
      done += take;
    }
    if (done == 0 && !seen_pid_) {
      throw MuxError("the transport stream holds no data for PID " + std::to_string(pid_));
    }
    return done;
  }
  uint64_t total_bytes() const override { return file_->total_bytes(); }
  uint64_t position() const override { return file_->position(); }

 private:
  bool NextPacket(const uint8_t** ts) {
    if (packet_buffer_pos_ + packet_size_ > packet_buffer_.size()) {
      const size_t left = packet_buffer_.size() - packet_buffer_pos_;
      std::memmove(packet_buffer_.data(), packet_buffer_.data() + packet_buffer_pos_, left);
      packet_buffer_.resize(packet_size_ * 4096);
      const size_t got = file_->Read(packet_buffer_.data() + left, packet_buffer_.size() - left);
      packet_buffer_.resize(left + got);
      packet_buffer_pos_ = 0;
      if (packet_buffer_.size() < packet_size_) return false;
    }
    const uint8_t* p = packet_buffer_.data() + packet_buffer_pos_ + (packet_size_ - kTs);
    packet_buffer_pos_ += packet_size_;
    if (p[0] != 0x47) throw MuxError("lost transport stream sync");
    *ts = p;
    return true;
  }

  // Payload of a TS packet (after the adaptation field), or null.
  static const uint8_t* Payload(const uint8_t* p, size_t* size) {
    const int afc = (p[3] >> 4) & 3;
    size_t pos = 4;
    if (afc == 2 || afc == 0) return nullptr;
    if (afc == 3) pos += 1 + p[4];
    if (pos >= kTs) return nullptr;
    *size = kTs - pos;
    return p + pos;
  }

  bool FillPending() {
    const uint8_t* p = nullptr;
    while (NextPacket(&p)) {
      const int pid = ((p[1] & 0x1F) << 8) | p[2];
      if (pid != pid_) continue;
      size_t size = 0;
      const uint8_t* payload = Payload(p, &size);
      if (payload == nullptr) continue;
      if (p[1] & 0x40) {
        // PES header: skip it and keep the elementary stream bytes only.
        if (size < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) {
          throw MuxError("PID " + std::to_string(pid_) + " does not carry PES packets");
        }
        const size_t header = 9 + payload[8];
        if (header > size) continue;
        payload += header;
        size -= header;
        in_pes_ = true;
      }
      if (!in_pes_) continue;  // joined in the middle of a PES packet
      seen_pid_ = true;
      pending_.insert(pending_.end(), payload, payload + size);
      if (pending_.size() >= 65536) return true;
    }
    return !pending_.empty();
  }

  void DetectPacketSize(const std::string& path) {
    uint8_t head[192 * 3];
    const size_t got = file_->Read(head, sizeof head);
    if (got >= 192 * 2 + 5 && head[4] == 0x47 && head[196] == 0x47 && head[388] == 0x47) {
      packet_size_ = 192;
    } else if (got >= 188 * 2 + 1 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47) {
      packet_size_ = 188;
    } else {
      throw MuxError("\"" + path + "\" is not a transport stream (track= needs an .m2ts or .ts)");
    }
  }

  void Rewind() {
    file_ = OpenFileSource(path_);
    packet_buffer_.clear();
    packet_buffer_pos_ = 0;
  }

  // The n-th stream of the first program map.
  int FindPidOfTrack(int number) {
    Rewind();
    int pmt_pid = -1;
    const uint8_t* p = nullptr;
    for (int count = 0; count < 100000 && NextPacket(&p); ++count) {
      const int pid = ((p[1] & 0x1F) << 8) | p[2];
      size_t size = 0;
      const uint8_t* payload = Payload(p, &size);
      if (payload == nullptr || !(p[1] & 0x40) || size < 1) continue;
      const size_t pointer = payload[0];
      if (pointer + 1 >= size) continue;
      const uint8_t* s = payload + 1 + pointer;
      const size_t left = size - 1 - pointer;
      if (left < 12) continue;
      const size_t section_length = ((s[1] & 0x0F) << 8) | s[2];
      const size_t end = std::min(left, section_length + 3);
      if (pid == 0 && s[0] == 0x00 && pmt_pid < 0) {
        for (size_t i = 8; i + 4 <= end - 4; i += 4) {
          const int program = (s[i] << 8) | s[i + 1];
          if (program != 0) {
            pmt_pid = ((s[i + 2] & 0x1F) << 8) | s[i + 3];
            break;
          }
        }
      } else if (pid == pmt_pid && s[0] == 0x02) {
        size_t i = 12 + (((s[10] & 0x0F) << 8) | s[11]);
        int index = 0;
        while (i + 5 <= end - 4) {
          const int es_pid = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
          if (++index == number) return es_pid;
          i += 5 + (((s[i + 3] & 0x0F) << 8) | s[i + 4]);
        }
        return -1;
      }
    }
    return -1;
  }

  std::string path_;
  std::unique_ptr<ByteSource> file_;
  size_t packet_size_ = 192;
  int pid_ = -1;
  std::vector<uint8_t> packet_buffer_;
  size_t packet_buffer_pos_ = 0;
  std::vector<uint8_t> pending_;
  size_t pending_pos_ = 0;
  bool in_pes_ = false;
  bool seen_pid_ = false;
};

}  // namespace

std::unique_ptr<ByteSource> OpenTransportStreamTrack(const std::string& path, int selector) {
  return std::make_unique<TsTrackSource>(path, selector);
}

}  // namespace korvindel::tsmuxer
