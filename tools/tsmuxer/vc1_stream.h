// VC-1 advanced profile elementary stream (SMPTE 421M Annex E framing): frames with their
// sequence and entry-point headers; display order from the picture types (B and BI frames
// show at once, I and P frames wait for the next anchor).
#pragma once

#include "tools/tsmuxer/picture_queue_stream.h"

namespace korvindel::tsmuxer {

struct Vc1SequenceHeader {
  int width = 0;
  int height = 0;
  bool interlace = false;
  bool pulldown = false;
  bool tfcntr = false;
  bool psf = false;
  int fps_num = 0;
  int fps_den = 1;
  int aspect_w = 16;
  int aspect_h = 9;
};

// Parses the bytes after a 00 00 01 0F start code; false for anything but advanced profile.
bool ParseVc1SequenceHeader(const uint8_t* data, size_t size, Vc1SequenceHeader* header);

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
