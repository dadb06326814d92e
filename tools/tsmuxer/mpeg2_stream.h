// MPEG-2 video elementary stream: pictures (a field pair counts as one) with time stamps from
// the GOP's temporal references and the frame rate.
#pragma once

#include "tools/tsmuxer/picture_queue_stream.h"

namespace korvindel::tsmuxer {

class Mpeg2Stream : public PictureQueueStream {
 public:
  Mpeg2Stream(std::unique_ptr<ByteSource> source, int fps_num, int fps_den);

 private:
  bool OnStartCode(uint8_t code, const uint8_t* p, size_t left) override;
  void FinishPicture() override;

  bool has_picture_ = false;
  int fields_ = 0;  // field pictures in the current access unit
  bool frame_picture_ = true;
  int64_t gop_base_ = 0;  // display index of the current GOP's first picture
  int64_t gop_max_ = -1;  // highest display index seen in the current GOP
  bool seen_sequence_ = false;
};

}  // namespace korvindel::tsmuxer
