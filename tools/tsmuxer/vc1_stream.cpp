#include "tools/tsmuxer/vc1_stream.h"

#include <algorithm>
#include <cstdio>

#include "tools/es/bit_reader.h"

namespace korvindel::tsmuxer {

using es::BitReader;
using es::RemoveEmulationPrevention;

bool ParseVc1SequenceHeader(const uint8_t* data, size_t size, Vc1SequenceHeader* header) {
  std::vector<uint8_t> raw = RemoveEmulationPrevention(data, size, 64);
  BitReader br(raw.data(), raw.size());
  if (br.Bits(2) != 3) return false;  // advanced profile only: what Blu-ray carries
  br.Bits(3 + 2 + 3 + 5 + 1);         // level, colour format, post-processing fields
  Vc1SequenceHeader h;
  h.width = static_cast<int>(br.Bits(12) + 1) * 2;
  h.height = static_cast<int>(br.Bits(12) + 1) * 2;
  h.pulldown = br.Bit() != 0;
  h.interlace = br.Bit() != 0;
  h.tfcntr = br.Bit() != 0;
  br.Bits(2);  // frame interpolation, reserved
  h.psf = br.Bit() != 0;
  if (br.Bit()) {  // display extension
    br.Bits(28);
    if (br.Bit()) {
      const uint32_t ratio = br.Bits(4);
      if (ratio == 15) {
        const uint32_t w = br.Bits(8), hh = br.Bits(8);
        if (w > 0 && hh > 0 && static_cast<double>(w) / hh < 1.2) {
          h.aspect_w = 4;
          h.aspect_h = 3;
        }
      }
    }
    if (br.Bit()) {
      if (br.Bit() == 0) {
        static const int kNr[8] = {0, 24, 25, 30, 50, 60, 48, 72};
        const uint32_t nr = br.Bits(8);
        const uint32_t dr = br.Bits(4);
        if (nr >= 1 && nr <= 7 && (dr == 1 || dr == 2)) {
          h.fps_num = kNr[nr] * 1000;
          h.fps_den = dr == 2 ? 1001 : 1000;
          if (dr == 1) {
            h.fps_num /= 1000;
            h.fps_den = 1;
          }
        }
      } else {
        const uint32_t exp = br.Bits(16);
        h.fps_num = static_cast<int>(exp + 1);
        h.fps_den = 32;
      }
    }
  }
  if (br.overrun() || h.width < 16 || h.height < 16) return false;
  *header = h;
  return true;
}

Vc1Stream::Vc1Stream(std::unique_ptr<ByteSource> source, int fps_num, int fps_den)
    : PictureQueueStream(std::move(source)) {
  info_.kind = StreamKind::kVideo;
  info_.stream_type = 0xEA;
  info_.pes_stream_id = 0xFD;  // VC-1 in a transport stream uses the extended stream id
  info_.stream_id_extension = 0x55;
  info_.codec_name = "VC-1";
  ReadStart();
  if (!seen_sequence_) {
    throw MuxError("no VC-1 advanced profile sequence header found: the stream is not VC-1");
  }
  info_.width = sequence_.width;
  info_.height = sequence_.height;
  info_.interlaced = sequence_.interlace && !sequence_.psf;
  info_.aspect_w = sequence_.aspect_w;
  info_.aspect_h = sequence_.aspect_h;
  info_.fps_num = fps_num > 0 ? fps_num : sequence_.fps_num;
  info_.fps_den = fps_num > 0 ? fps_den : sequence_.fps_den;
  if (info_.fps_num <= 0) {
    throw MuxError("the VC-1 stream gives no frame rate: add fps= to its line");
  }
  info_.description = DescribeVideo(info_);
}

void Vc1Stream::ReadFrameType(const uint8_t* data, size_t size) {
  std::vector<uint8_t> raw = RemoveEmulationPrevention(data, size, 8);
  BitReader br(raw.data(), raw.size());
  int fcm = 0;
  if (sequence_.interlace) fcm = br.Bit() == 0 ? 0 : (br.Bit() == 0 ? 1 : 2);
  if (fcm == 2) {
    const uint32_t fptype = br.Bits(3);
    current_.intra = fptype <= 1;
    current_.anchor = fptype <= 3;
    return;
  }
  // PTYPE: 0 P, 10 B, 110 I, 1110 BI, 1111 skipped (a repeated P).
  if (br.Bit() == 0) {
    current_.intra = false;
    current_.anchor = true;
  } else if (br.Bit() == 0) {
    current_.intra = false;
    current_.anchor = false;
  } else if (br.Bit() == 0) {
    current_.intra = true;
    current_.anchor = true;
  } else {
    const bool bi = br.Bit() == 0;
    current_.intra = false;
    current_.anchor = !bi;
  }
}

void Vc1Stream::FinishPicture() {
  if (!has_frame_) return;
  current_.decode = decoded_++;
  queue_.push_back(std::move(current_));
  Picture& p = queue_.back();
  current_ = Picture{};
  has_frame_ = false;
  if (p.anchor) {
    // The anchor held back so far shows now; this one waits for the next anchor.
    for (Picture& q : queue_) {
      if (q.decode == held_decode_) q.display = next_display_++;
    }
    held_decode_ = p.decode;
  } else {
    p.display = next_display_++;
  }
}

bool Vc1Stream::OnStartCode(uint8_t code, const uint8_t* p, size_t left) {
  if (code == 0x0F || code == 0x0E || code == 0x0D) {
    if (has_frame_) FinishPicture();
  }
  if (code == 0x0F) {
    Vc1SequenceHeader h;
    if (!ParseVc1SequenceHeader(p, left, &h)) {
      throw MuxError("unsupported or damaged VC-1 sequence header (Blu-ray uses advanced profile)");
    }
    sequence_ = h;
    seen_sequence_ = true;
  } else if (code == 0x0D) {
    if (!seen_sequence_) return false;  // frames before the first sequence header are skipped
    ReadFrameType(p, left);
    has_frame_ = true;
  } else if (code < 0x0A || (code > 0x0F && code < 0x1B) || code > 0x1F) {
    throw MuxError("invalid VC-1 start code: the stream is not VC-1");
  }
  return seen_sequence_;
}

void Vc1Stream::EndOfInput() {
  // The last anchor has no later one to wait for.
  for (Picture& q : queue_) {
    if (q.display < 0) q.display = next_display_++;
  }
  held_decode_ = -1;
}

}  // namespace korvindel::tsmuxer
