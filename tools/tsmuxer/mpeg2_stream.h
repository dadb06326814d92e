// MPEG-2 video elementary stream: pictures (a field pair counts as one) with time stamps from
// the GOP's temporal references and the frame rate.
#pragma once

#include <deque>

#include "tools/tsmuxer/elementary_stream.h"
#include "tools/tsmuxer/nal_splitter.h"

namespace korvindel::tsmuxer {

class Mpeg2Stream : public ElementaryStream {
 public:
  Mpeg2Stream(std::unique_ptr<ByteSource> source, int fps_num, int fps_den);

  const StreamInfo& info() const override { return info_; }
  bool Next(AccessUnit* unit) override;
  uint64_t bytes_read() const override { return reader_.file_position(); }
  uint64_t total_bytes() const override { return reader_.file_size(); }

 private:
  struct Picture {
    std::vector<uint8_t> data;
    bool intra = false;
    int64_t display = 0;  // frames
    int64_t decode = 0;
  };

  bool ReadPicture();
  void Finish();
  int64_t Ticks(int64_t frames) const;

  ChunkReader reader_;
  NalSplitter splitter_;
  StreamInfo info_;
  Picture current_;
  bool has_picture_ = false;
  int fields_ = 0;  // field pictures in the current access unit
  bool frame_picture_ = true;
  int64_t gop_base_ = 0;  // display index of the current GOP's first picture
  int64_t gop_max_ = -1;  // highest display index seen in the current GOP
  int64_t decoded_ = 0;
  bool seen_sequence_ = false;
  std::deque<Picture> queue_;
  bool input_done_ = false;
  int64_t shift_ = -1;
};

}  // namespace korvindel::tsmuxer
