// Dolby TrueHD, alone or with the AC3 frames Blu-ray carries beside it in the same stream
// ("thd+ac3"). down-to-ac3 keeps only the AC3 frames.
#pragma once

#include <deque>

#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

// True when the stream's first units contain a TrueHD major sync.
bool LooksLikeTrueHd(const uint8_t* data, size_t size);

// The AC3 frames of a TrueHD+AC3 stream as a plain byte stream.
std::unique_ptr<ByteSource> KeepAc3FramesOnly(std::unique_ptr<ByteSource> source);

class TrueHdStream : public ElementaryStream {
 public:
  TrueHdStream(std::unique_ptr<ByteSource> source, int64_t time_shift_90k);

  const StreamInfo& info() const override { return info_; }
  bool Next(AccessUnit* unit) override;
  uint64_t bytes_read() const override { return reader_.file_position(); }
  uint64_t total_bytes() const override { return reader_.file_size(); }

 private:
  bool ReadMore();  // adds to the queues; false at the end

  ChunkReader reader_;
  StreamInfo info_;
  int64_t shift_ = 0;
  int rate_ = 48000;
  int64_t thd_samples_ = 0;
  int64_t ac3_samples_ = 0;
  std::deque<AccessUnit> thd_;
  std::deque<AccessUnit> ac3_;
  AccessUnit chunk_;
  int chunk_units_ = 0;
  bool ended_ = false;
};

}  // namespace korvindel::tsmuxer
