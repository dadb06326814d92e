// AC3 and E-AC3 (Dolby Digital Plus) syncframe reader. An E-AC3 stream's dependent substreams
// travel in the same access unit as the independent frame before them.
#pragma once

#include <string>

#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

struct Ac3FrameHeader {
  bool eac3 = false;
  bool dependent = false;
  size_t frame_size = 0;
  int sample_rate = 0;
  int samples = 0;
  int channels = 0;
  bool lfe = false;
  int bitrate_kbps = 0;  // AC3 only
};

// Parses the header at data[0..size); false when it is no valid syncframe header.
bool ParseAc3Header(const uint8_t* data, size_t size, Ac3FrameHeader* header);

class Ac3Stream : public ElementaryStream {
 public:
  // time_shift_90k moves every time stamp (negative values drop the frames that would start
  // before zero).
  Ac3Stream(std::unique_ptr<ByteSource> source, int64_t time_shift_90k);

  const StreamInfo& info() const override { return info_; }
  bool Next(AccessUnit* unit) override;
  uint64_t bytes_read() const override { return reader_.file_position(); }
  uint64_t total_bytes() const override { return reader_.file_size(); }

 private:
  bool ReadFrame(AccessUnit* unit);
  // Whether the frame with header h at offset `at` of the reader's window is followed by
  // another syncframe (or ends the stream exactly).
  bool NextFollows(size_t at, const Ac3FrameHeader& h);
  // Skips damaged bytes to the next sound syncframe, with a warning. False at the end of the
  // stream; throws when a long stretch to the end holds none (the stream is lost).
  bool Resync();

  static constexpr size_t kResyncWindow = 64 << 10;
  static constexpr uint64_t kLostStreamBytes = 1 << 20;

  ChunkReader reader_;
  StreamInfo info_;
  int64_t samples_ = 0;
  int64_t shift_ticks_ = 0;
};

}  // namespace korvindel::tsmuxer
