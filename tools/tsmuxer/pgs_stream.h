// Presentation graphics (PGS) subtitles from a .sup file: each "PG" segment becomes one access
// unit with the time stamps the file gives it.
#pragma once

#include "tools/tsmuxer/elementary_stream.h"

namespace korvindel::tsmuxer {

class PgsStream : public ElementaryStream {
 public:
  // time_offset_90k is added to every time stamp (for streams taken from a transport stream it
  // moves them onto the output's time line).
  PgsStream(std::unique_ptr<ByteSource> source, int64_t time_offset_90k);

  const StreamInfo& info() const override { return info_; }
  bool Next(AccessUnit* unit) override;
  uint64_t bytes_read() const override { return reader_.file_position(); }
  uint64_t total_bytes() const override { return reader_.file_size(); }
  int64_t captions() const { return captions_; }

 private:
  ChunkReader reader_;
  StreamInfo info_;
  int64_t offset_ = 0;
  int64_t captions_ = 0;
  int64_t last_dts_ = 0;
};

}  // namespace korvindel::tsmuxer
