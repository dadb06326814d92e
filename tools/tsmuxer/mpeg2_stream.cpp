/*
 * Turns MPEG-2 start codes into queued pictures for the base class. The constructor reads the
 * beginning of the source and rejects it unless a sequence header and a frame rate turn up.
 * Sequence and GOP headers, and picture headers that begin a new access unit, close the picture
 * being collected through FinishPicture, which numbers it in decode order. gop_base_ and gop_max_
 * turn temporal references, which restart in each GOP, into one growing display index.
 */
#include "tools/tsmuxer/mpeg2_stream.h"

#include <algorithm>
#include <cstdio>

namespace korvindel::tsmuxer {

namespace {
const int kRates[9][2] = {{0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                          {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
}  // namespace

Mpeg2Stream::Mpeg2Stream(std::unique_ptr<ByteSource> source, int fps_num, int fps_den)
    : PictureQueueStream(std::move(source)) {
  info_.kind = StreamKind::kVideo;
  info_.stream_type = 0x02;
  info_.codec_name = "MPEG-2";
  if (fps_num > 0) {
    info_.fps_num = fps_num;
    info_.fps_den = fps_den;
  }
  // Called here and not in the base constructor, because only in this body do virtual calls reach
  // this class's OnStartCode.
  ReadStart();
  if (!seen_sequence_) throw MuxError("no MPEG-2 sequence header found: the stream is not MPEG-2");
  if (info_.fps_num == 0) throw MuxError("the MPEG-2 sequence header has no valid frame rate");
  info_.description = DescribeVideo(info_);
}

void Mpeg2Stream::FinishPicture() {
  if (!has_picture_) {
    return;  // headers without a picture stay for the next one
  }
  current_.decode = decoded_++;
  // Every MPEG-2 picture's display index is known at once (from its temporal reference).
  if (current_.display < 0) current_.display = 0;
  queue_.push_back(std::move(current_));
  current_ = Picture{};
  has_picture_ = false;
  fields_ = 0;
}

bool Mpeg2Stream::OnStartCode(uint8_t code, const uint8_t* p, size_t left) {
  if (code == 0xB3 || code == 0xB8) {
    FinishPicture();
    if (code == 0xB3 && left >= 4) {
      // Bytes 78 04 38 give 0x780 = 1920 by 0x438 = 1080.
      info_.width = (p[0] << 4) | (p[1] >> 4);
      info_.height = ((p[1] & 0x0F) << 8) | p[2];
      const int aspect = p[3] >> 4;
      info_.aspect_w = aspect == 2 ? 4 : 16;
      info_.aspect_h = aspect == 2 ? 3 : 9;
      const int rate = p[3] & 0x0F;
      // A rate passed to the constructor wins; otherwise the first valid code stays, so 4 gives
      // 30000/1001.
      if (info_.fps_num == 0 && rate >= 1 && rate <= 8) {
        info_.fps_num = kRates[rate][0];
        info_.fps_den = kRates[rate][1];
      }
      if (!seen_sequence_) info_.interlaced = true;  // until the extension says progressive
      seen_sequence_ = true;
    }
    if (code == 0xB8) {
      // After display indexes 0 to 11 the next GOP starts at 12.
      gop_base_ = gop_max_ + 1;
      gop_max_ = gop_base_ - 1;
    }
  } else if (code == 0x00) {
    // A second field joins the first one's access unit.
    if (has_picture_ && (frame_picture_ || fields_ >= 2)) FinishPicture();
    if (!seen_sequence_) return false;  // pictures before the first sequence header are skipped
    if (left >= 2) {
      const int temporal_reference = (p[0] << 2) | (p[1] >> 6);
      const int type = (p[1] >> 3) & 7;
      // The second field of a pair keeps the first field's type and display index.
      if (!has_picture_) {
        current_.intra = type == 1;
        current_.display = gop_base_ + temporal_reference;
        gop_max_ = std::max(gop_max_, current_.display);
      }
    }
    has_picture_ = true;
    // Holds until a picture coding extension below names a single field.
    frame_picture_ = true;
    ++fields_;
  } else if (code == 0xB5 && left >= 1) {
    const int id = p[0] >> 4;
    if (id == 1 && left >= 2) {
      info_.interlaced = ((p[1] >> 3) & 1) == 0;
    } else if (id == 8 && left >= 3) {
      frame_picture_ = (p[2] & 3) == 3;
    }
  } else if (code >= 0xB9) {
    throw MuxError("unexpected system start code: the stream is not an MPEG-2 video stream");
  }
  return seen_sequence_;
}

}  // namespace korvindel::tsmuxer
