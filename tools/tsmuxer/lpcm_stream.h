// LPCM audio: a WAV file (converted to Blu-ray's big-endian frames with their 4-byte header),
// or Blu-ray LPCM frames taken from a transport stream or copied into a file.
#pragma once

#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

class LpcmStream : public ElementaryStream {
 public:
  // from_transport_stream: the bytes are Blu-ray LPCM frames (header + samples) already.
  LpcmStream(std::unique_ptr<ByteSource> source, int64_t time_shift_90k,
             bool from_transport_stream);

  const StreamInfo& info() const override { return info_; }
  bool Next(AccessUnit* unit) override;
  uint64_t bytes_read() const override { return reader_.file_position(); }
  uint64_t total_bytes() const override { return reader_.file_size(); }

 private:
  void ReadWavHeader();
  bool LooksLikeBdFrames();

  ChunkReader reader_;
  StreamInfo info_;
  bool bd_frames_ = false;
  int bits_ = 16;       // bits a sample takes
  int valid_bits_ = 0;  // 20 when a 24-bit WAV says only 20 carry the sample
  int wav_channel_[8] = {0, 1, 2, 3, 4, 5, 6, 7};  // the WAV channel of each coded channel
  int channels_ = 2;
  int coded_channels_ = 2;  // even: Blu-ray pads odd counts with a silent channel
  uint8_t header_[4] = {};
  uint64_t data_left_ = 0;  // bytes of WAV sample data left
  int64_t samples_ = 0;
  int64_t shift_ = 0;
};

}  // namespace korvindel::tsmuxer
