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
    // A frame whose header is damaged, or whose size leads nowhere near the next syncframe (a
    // damaged size field), is dropped; the next sound pair of frames picks the stream up.
    const std::optional<es::Ac3Header> parsed =
        ParseMuxableAc3Header(reader_.data(), reader_.available());
    if (!parsed || !NextFollows(0, *parsed)) {
      if (!unit->data.empty()) break;  // hand out what is whole; resync on the next call
      if (!Resync()) break;
      continue;
    }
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

bool Ac3Stream::NextFollows(size_t at, const es::Ac3Header& h) {
  const size_t next = at + h.frame_size;
  const size_t avail = reader_.Ensure(next + 8);
  // Near the end of the stream there is nothing to compare with: a frame cut short, or the
  // few bytes after the last one, are dealt with when read.
  if (avail < next + 8) return true;
  return ParseMuxableAc3Header(reader_.data() + next, avail - next).has_value();
}

bool Ac3Stream::Resync() {
  const uint64_t lost_at = reader_.consumed();
  uint64_t skipped = 0;
  for (;;) {
    const size_t avail = reader_.Ensure(kResyncWindow);
    if (avail < 8) {
      skipped += avail;
      reader_.Consume(avail);
      break;
    }
    const uint8_t* data = reader_.data();
    for (size_t i = 1; i + 8 <= avail; ++i) {
      if (!es::IsAc3Sync(data + i, avail - i)) continue;
      const std::optional<es::Ac3Header> h = ParseMuxableAc3Header(data + i, avail - i);
      if (!h) continue;
      if (!NextFollows(i, *h)) {
        data = reader_.data();  // the look-ahead may have moved the buffer
        continue;
      }
      skipped += i;
      reader_.Consume(i);
      std::fprintf(stderr,
                   "Warning: lost AC3 sync at byte %llu; %llu bytes skipped to the next "
                   "syncframe\n",
                   static_cast<unsigned long long>(lost_at),
                   static_cast<unsigned long long>(skipped));
      return true;
    }
    // Keep the last bytes: a syncframe may start among them.
    const size_t keep = 7;
    skipped += avail - keep;
    reader_.Consume(avail - keep);
  }
  // Nothing sound up to the end: what is left of the stream is lost. A little junk at the end
  // is common; a whole stream's worth is not, and must not pass as a short but good mux.
  if (skipped > kLostStreamBytes) {
    throw MuxError("lost AC3 sync at byte " + std::to_string(lost_at) +
                   "; no syncframe in the remaining " + std::to_string(skipped) + " bytes");
  }
  std::fprintf(stderr, "Warning: %llu bytes after the last sound AC3 frame ignored\n",
               static_cast<unsigned long long>(skipped));
  return false;
}

bool Ac3Stream::Next(AccessUnit* unit) {
  for (;;) {
    if (!ReadFrame(unit)) return false;
    if (unit->pts >= 0) return true;  // a negative shift drops what would play before zero
  }
}

}  // namespace korvindel::tsmuxer
