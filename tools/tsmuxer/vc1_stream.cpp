/*
 * Turns a VC-1 advanced profile byte stream into queued pictures that carry both a decode number
 * and a display number. The constructor calls ReadStart and then insists on a sequence header,
 * since size, interlacing and the default frame rate come from it. OnStartCode closes the open
 * picture when a header or a new frame begins, and ReadFrameType classifies the new one.
 * FinishPicture and EndOfInput hand out display numbers from one shared counter.
 */
#include "tools/tsmuxer/vc1_stream.h"

#include <algorithm>
#include <cstdio>

#include "tools/es/bit_reader.h"
#include "tools/es/vc1.h"

namespace korvindel::tsmuxer {

using es::BitReader;
using es::RemoveEmulationPrevention;

Vc1Stream::Vc1Stream(std::unique_ptr<ByteSource> source, int fps_num, int fps_den)
    : PictureQueueStream(std::move(source)) {
  info_.kind = StreamKind::kVideo;
  info_.stream_type = 0xEA;
  info_.pes_stream_id = 0xFD;  // VC-1 in a transport stream uses the extended stream id
  info_.stream_id_extension = 0x55;
  info_.codec_name = "VC-1";
  // Must run in this constructor's body: OnStartCode is virtual, and during the base constructor a
  // call would not reach the version here that sets seen_sequence_.
  ReadStart();
  if (!seen_sequence_) {
    throw MuxError("no VC-1 advanced profile sequence header found: the stream is not VC-1");
  }
  info_.width = sequence_.width;
  info_.height = sequence_.height;
  info_.interlaced = sequence_.interlace && !sequence_.psf;
  info_.aspect_w = sequence_.aspect_w;
  info_.aspect_h = sequence_.aspect_h;
  // A rate from the caller replaces numerator and denominator together, so the two sources never
  // mix.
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
    // The type covers both fields: 0 is I/I, 1 is I/P, 2 is P/I, 3 is P/P, and higher values are B
    // or BI pairs.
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

// Numbers the picture in display order. For decode order I0 P1 B2 B3 P4, P1 releases I0 as 0, the
// B pictures take 1 and 2, and P4 releases P1 as 3.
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
    const std::optional<Vc1SequenceHeader> h = ParseVc1SequenceHeader(p, left);
    if (!h) {
      throw MuxError("unsupported or damaged VC-1 sequence header (Blu-ray uses advanced profile)");
    }
    sequence_ = *h;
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
