// DTS audio: core frames (sync 7FFE8001, 16-bit big-endian form) with or without the DTS-HD
// extension substream (sync 64582025) that follows each core frame.
#pragma once

#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

struct DtsCoreHeader {
  size_t frame_size = 0;
  int samples = 0;
  int sample_rate = 0;
  int channels = 0;
  bool lfe = false;
  int bitrate_kbps = 0;
};

bool ParseDtsCoreHeader(const uint8_t* data, size_t size, DtsCoreHeader* header);
// Size of the DTS-HD extension substream at data, or 0 when there is none.
size_t DtsHdSubstreamSize(const uint8_t* data, size_t size);

class DtsStream : public ElementaryStream {
 public:
  // core_only drops the DTS-HD extension (down-to-dts).
  DtsStream(std::unique_ptr<ByteSource> source, int64_t time_shift_90k, bool core_only);

  const StreamInfo& info() const override { return info_; }
  bool Next(AccessUnit* unit) override;
  uint64_t bytes_read() const override { return reader_.file_position(); }
  uint64_t total_bytes() const override { return reader_.file_size(); }

 private:
  ChunkReader reader_;
  StreamInfo info_;
  bool core_only_ = false;
  int64_t samples_ = 0;
  int64_t shift_ = 0;
};

}  // namespace korvindel::tsmuxer
