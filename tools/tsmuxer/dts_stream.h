// DTS audio: core frames (sync 7FFE8001, 16-bit big-endian form) with or without the DTS-HD
// extension substream (sync 64582025) that follows each core frame.
#pragma once

#include "tools/es/dts.h"
#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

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
