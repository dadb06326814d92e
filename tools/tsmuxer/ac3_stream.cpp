#include "tools/tsmuxer/ac3_stream.h"

#include <cstdio>

namespace korvindel::tsmuxer {

std::optional<es::Ac3Header> ParseMuxableAc3Header(const uint8_t* data, size_t size) {
  std::optional<es::Ac3Header> h = es::ParseAc3Header(data, size);
  if (h && ((h->enhanced && h->stream_type == 3) || h->frame_size < 8)) return std::nullopt;
  return h;
}

Ac3Stream::Ac3Stream(std::unique_ptr<ByteSource> source, int64_t time_shift_90k)
    : reader_(std::move(source)) {
  info_.kind = StreamKind::kAudio;
  info_.codec_name = "AC3";
  reader_.Ensure(64);
  const std::optional<es::Ac3Header> parsed =
      ParseMuxableAc3Header(reader_.data(), reader_.available());
  if (!parsed) {
    throw MuxError("the stream does not start with an AC3 syncframe: it is not AC3");
  }
  const es::Ac3Header& first = *parsed;
  // A second syncframe right after the first confirms the format.
  const size_t avail = reader_.Ensure(first.frame_size + 8);
  if (avail > first.frame_size &&
      !ParseMuxableAc3Header(reader_.data() + first.frame_size, avail - first.frame_size)) {
    throw MuxError("AC3 syncframes do not follow each other: the stream is damaged or not AC3");
  }
  info_.sample_rate = first.sample_rate;
  info_.channels = first.channels;
  info_.bitrate_kbps = first.bitrate_kbps;
  if (first.enhanced) {
    // Blu-ray carries Dolby Digital Plus as its own stream type.
    info_.stream_type = 0x84;
    info_.codec_name = "E-AC3";
    info_.stream_id_extension = 0x72;
  } else {
    info_.stream_type = 0x81;
    info_.stream_id_extension = 0x71;
  }
  shift_ticks_ = time_shift_90k;
  info_.description =
      DescribeAudio(info_.bitrate_kbps, info_.sample_rate, first.channels, first.lfe);
}

bool Ac3Stream::ReadFrame(AccessUnit* unit) {
  unit->data.clear();
  int samples = 0;
  int rate = info_.sample_rate;
  for (;;) {
    if (reader_.Ensure(16) < 8) {
      if (reader_.available() > 0 && unit->data.empty()) {
        std::fprintf(stderr, "Warning: %zu trailing bytes after the last AC3 frame ignored\n",
                     reader_.available());
      }
      reader_.Consume(reader_.available());
      break;
    }
    const std::optional<es::Ac3Header> parsed =
        ParseMuxableAc3Header(reader_.data(), reader_.available());
    if (!parsed) throw MuxError("lost AC3 sync at byte " + std::to_string(reader_.consumed()));
    const es::Ac3Header& h = *parsed;
    // A dependent substream belongs to the frame before it; an independent one starts anew.
    if (!unit->data.empty() && !h.dependent()) break;
    if (reader_.Ensure(h.frame_size) < h.frame_size) {
      std::fprintf(stderr, "Warning: the last AC3 frame is cut short and was left out\n");
      reader_.Consume(reader_.available());
      break;
    }
    unit->data.insert(unit->data.end(), reader_.data(), reader_.data() + h.frame_size);
    reader_.Consume(h.frame_size);
    if (!h.dependent()) {
      samples = h.samples;
      rate = h.sample_rate;
    }
  }
  if (unit->data.empty()) return false;
  unit->pts = samples_ * 90000 / rate + shift_ticks_;
  unit->dts = unit->pts;
  unit->duration = static_cast<int64_t>(samples) * 90000 / rate;
  unit->random_access = true;
  samples_ += samples;
  return true;
}

bool Ac3Stream::Next(AccessUnit* unit) {
  for (;;) {
    if (!ReadFrame(unit)) return false;
    if (unit->pts >= 0) return true;  // a negative shift drops what would play before zero
  }
}

}  // namespace korvindel::tsmuxer
