// A system target decoder for Blu-ray transport streams (192-byte source packets): replays a
// clip by its arrival time stamps through each elementary stream's transport buffer (TB), the
// multiplex buffer (MB, video only) and the elementary-stream buffer (EB; for audio and
// graphics the one main buffer), and reports what a player's decoder would meet: access units
// not wholly in the buffer at their decode time, buffers that overflow, how far ahead each
// stream arrives, and how far the PCR strays from the arrival clock.
//
// Written from the systems standard's rules, not from our muxer: it shares no code with it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace korvindel::test_support {

// Sizes (bytes) and leak rates (bit/s) of one elementary stream's buffers.
struct BufferParams {
  double tb_bytes = 512;
  double rx_bps = 0;    // TB -> MB (or EB when there is no MB)
  double mb_bytes = 0;  // 0: no multiplex buffer (audio, graphics)
  double rbx_bps = 0;   // MB -> EB
  double eb_bytes = 0;
};

// The buffers of a stream of `stream_type` (PMT coding type). For H.264 and MVC, profile_idc and
// level_idc of the stream's sequence parameter set pick the level's maximum rate and buffer
// (0 when unknown: High@4.1 is assumed).
BufferParams BufferParamsFor(int stream_type, int profile_idc, int level_idc);

struct StreamReport {
  int pid = 0;
  int stream_type = 0;
  BufferParams params;
  int64_t units = 0;       // PES packets, one access unit each
  int64_t underflows = 0;  // units not wholly in EB at their decode time
  int64_t tb_overflows = 0;
  int64_t mb_overflows = 0;
  int64_t eb_overflows = 0;
  double max_tb_bytes = 0, max_mb_bytes = 0, max_eb_bytes = 0;
  // Decode time minus the arrival of the unit's last packet, the smallest over the stream
  // (27 MHz ticks; negative when late), and the unit where it happened (0-based).
  int64_t min_lead_ticks = INT64_MAX;
  int64_t min_lead_unit = -1;
  // The same past the first 2 s of the clip, where the start-up preload no longer limits it:
  // a stream that drifts late shows here.
  int64_t min_steady_lead_ticks = INT64_MAX;
  int64_t max_lateness_ticks = 0;  // worst underflow: decode time to completion in EB

  bool Passed() const {
    return underflows == 0 && tb_overflows == 0 && mb_overflows == 0 && eb_overflows == 0;
  }
};

struct ClipReport {
  bool ok = false;    // false: not a source-packet stream, or no PCR
  std::string error;  // why not
  uint64_t packets = 0;
  int64_t pcrs = 0;
  int64_t max_pcr_jitter_ticks = 0;    // |PCR - arrival clock| after aligning the first PCR
  int64_t max_pcr_interval_ticks = 0;  // players want <= 100 ms
  std::vector<StreamReport> streams;   // by PID

  bool Passed() const;
};

// Reads 192-byte source packets in order; Rewind starts over (the model takes two passes).
class SourcePacketReader {
 public:
  virtual ~SourcePacketReader() = default;
  // False at the end; a short last packet counts as the end.
  virtual bool Next(uint8_t packet[192]) = 0;
  virtual void Rewind() = 0;
};

class MemoryPacketReader : public SourcePacketReader {
 public:
  explicit MemoryPacketReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Next(uint8_t packet[192]) override;
  void Rewind() override { pos_ = 0; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

class FilePacketReader : public SourcePacketReader {
 public:
  explicit FilePacketReader(const std::string& path);
  ~FilePacketReader() override;
  FilePacketReader(const FilePacketReader&) = delete;
  FilePacketReader& operator=(const FilePacketReader&) = delete;
  bool is_open() const { return file_ != nullptr; }
  bool Next(uint8_t packet[192]) override;
  void Rewind() override;

 private:
  std::FILE* file_ = nullptr;
};

ClipReport CheckBuffers(SourcePacketReader& reader);
ClipReport CheckBuffers(const std::vector<uint8_t>& bytes);
ClipReport CheckBuffersOfFile(const std::string& path);

// A few lines per stream, for test failures and the command.
std::string FormatReport(const ClipReport& report);

}  // namespace korvindel::test_support
