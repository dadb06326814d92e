// VC-1 advanced profile elementary stream (SMPTE 421M Annex E framing): frames with their
// sequence and entry-point headers; display order from the picture types (B and BI frames
// show at once, I and P frames wait for the next anchor).
#pragma once

#include "tools/es/vc1.h"
#include "tools/tsmuxer/picture_queue_stream.h"

namespace korvindel::tsmuxer {

using es::ParseVc1SequenceHeader;
using es::Vc1SequenceHeader;

class Vc1Stream : public PictureQueueStream {
 public:
  Vc1Stream(std::unique_ptr<ByteSource> source, int fps_num, int fps_den);

 private:
  bool OnStartCode(uint8_t code, const uint8_t* p, size_t left) override;
  void FinishPicture() override;
  void EndOfInput() override;
  void ReadFrameType(const uint8_t* data, size_t size);

  Vc1SequenceHeader sequence_;
  bool seen_sequence_ = false;
  bool has_frame_ = false;
  int64_t held_decode_ = -1;
  int64_t next_display_ = 0;
};

}  // namespace korvindel::tsmuxer
