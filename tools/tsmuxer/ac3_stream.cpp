#include "tools/tsmuxer/ac3_stream.h"

#include <cstdio>

#include "tools/tsmuxer/bit_reader.h"

namespace korvindel::tsmuxer {

namespace {

// Syncframe words per frmsizecod/2 at 48, 44.1 and 32 kHz (44.1 kHz adds a word for odd codes).
const int kAc3Bitrates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                              192, 224, 256, 320, 384, 448, 512, 576, 640};
const int kAcmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

}  // namespace

bool ParseAc3Header(const uint8_t* data, size_t size, Ac3FrameHeader* header) {
  if (size < 8 || data[0] != 0x0B || data[1] != 0x77) return false;
  const int bsid = data[5] >> 3;
  Ac3FrameHeader h;
  if (bsid <= 10) {
    const int fscod = data[4] >> 6;
    const int frmsizecod = data[4] & 0x3F;
    if (fscod == 3 || frmsizecod >= 38) return false;
    const int kbps = kAc3Bitrates[frmsizecod / 2];
    static const int kRates[3] = {48000, 44100, 32000};
    h.sample_rate = kRates[fscod];
    if (fscod == 0) {
      h.frame_size = static_cast<size_t>(kbps) * 4;
    } else if (fscod == 1) {
      h.frame_size = (static_cast<size_t>(kbps) * 320 / 147 + (frmsizecod & 1)) * 2;
    } else {
      h.frame_size = static_cast<size_t>(kbps) * 6;
    }
    h.samples = 1536;
    h.bitrate_kbps = kbps;
    BitReader br(data + 6, size - 6);
    const int acmod = static_cast<int>(br.Bits(3));
    if ((acmod & 1) && acmod != 1) br.Bits(2);
    if (acmod & 4) br.Bits(2);
    if (acmod == 2) br.Bits(2);
    h.lfe = br.Bit() != 0;
    h.channels = kAcmodChannels[acmod] + (h.lfe ? 1 : 0);
  } else if (bsid <= 16) {
    BitReader br(data + 2, size - 2);
    const int strmtyp = static_cast<int>(br.Bits(2));
    br.Bits(3);  // substreamid
    const size_t words = br.Bits(11) + 1;
    const int fscod = static_cast<int>(br.Bits(2));
    int blocks = 6;
    if (fscod == 3) {
      const int fscod2 = static_cast<int>(br.Bits(2));
      if (fscod2 == 3) return false;
      static const int kHalfRates[3] = {24000, 22050, 16000};
      h.sample_rate = kHalfRates[fscod2];
    } else {
      static const int kBlocks[4] = {1, 2, 3, 6};
      blocks = kBlocks[br.Bits(2)];
      static const int kRates[3] = {48000, 44100, 32000};
      h.sample_rate = kRates[fscod];
    }
    const int acmod = static_cast<int>(br.Bits(3));
    h.lfe = br.Bit() != 0;
    h.channels = kAcmodChannels[acmod] + (h.lfe ? 1 : 0);
    if (strmtyp == 3) return false;
    h.eac3 = true;
    h.dependent = strmtyp == 1;
    h.frame_size = words * 2;
    h.samples = 256 * blocks;
    h.bitrate_kbps = static_cast<int>(h.frame_size * 8 * static_cast<size_t>(h.sample_rate) /
                                      (static_cast<size_t>(h.samples) * 1000));
  } else {
    return false;
  }
  if (h.frame_size < 8) return false;
  *header = h;
  return true;
}

Ac3Stream::Ac3Stream(std::unique_ptr<ByteSource> source, int64_t time_shift_90k)
    : reader_(std::move(source)) {
  info_.kind = StreamKind::kAudio;
  info_.codec_name = "AC3";
  reader_.Ensure(64);
  Ac3FrameHeader first;
  if (!ParseAc3Header(reader_.data(), reader_.available(), &first)) {
    throw MuxError("the stream does not start with an AC3 syncframe: it is not AC3");
  }
  // A second syncframe right after the first confirms the format.
  const size_t avail = reader_.Ensure(first.frame_size + 8);
  Ac3FrameHeader second;
  if (avail > first.frame_size &&
      !ParseAc3Header(reader_.data() + first.frame_size, avail - first.frame_size, &second)) {
    throw MuxError("AC3 syncframes do not follow each other: the stream is damaged or not AC3");
  }
  info_.sample_rate = first.sample_rate;
  info_.channels = first.channels;
  info_.bitrate_kbps = first.bitrate_kbps;
  if (first.eac3) {
    // Blu-ray carries Dolby Digital Plus as its own stream type.
    info_.stream_type = 0x84;
    info_.codec_name = "E-AC3";
    info_.stream_id_extension = 0x72;
  } else {
    info_.stream_type = 0x81;
    info_.stream_id_extension = 0x71;
  }
  shift_ticks_ = time_shift_90k;
  char text[128];
  std::snprintf(text, sizeof text, "Bitrate: %dKbps Sample Rate: %dKHz Channels: %d%s",
                info_.bitrate_kbps, info_.sample_rate / 1000,
                first.lfe ? first.channels - 1 : first.channels, first.lfe ? ".1" : "");
  info_.description = text;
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
    Ac3FrameHeader h;
    // A frame whose header is damaged, or whose size leads nowhere near the next syncframe (a
    // damaged size field), is dropped; the next sound pair of frames picks the stream up.
    if (!ParseAc3Header(reader_.data(), reader_.available(), &h) || !NextFollows(0, h)) {
      if (!unit->data.empty()) break;  // hand out what is whole; resync on the next call
      if (!Resync()) break;
      continue;
    }
    // A dependent substream belongs to the frame before it; an independent one starts anew.
    if (!unit->data.empty() && !h.dependent) break;
    if (reader_.Ensure(h.frame_size) < h.frame_size) {
      std::fprintf(stderr, "Warning: the last AC3 frame is cut short and was left out\n");
      reader_.Consume(reader_.available());
      break;
    }
    unit->data.insert(unit->data.end(), reader_.data(), reader_.data() + h.frame_size);
    reader_.Consume(h.frame_size);
    if (!h.dependent) {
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

bool Ac3Stream::NextFollows(size_t at, const Ac3FrameHeader& h) {
  const size_t next = at + h.frame_size;
  const size_t avail = reader_.Ensure(next + 8);
  // Near the end of the stream there is nothing to compare with: a frame cut short, or the
  // few bytes after the last one, are dealt with when read.
  if (avail < next + 8) return true;
  Ac3FrameHeader following;
  return ParseAc3Header(reader_.data() + next, avail - next, &following);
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
      Ac3FrameHeader h;
      if (data[i] != 0x0B || data[i + 1] != 0x77 || !ParseAc3Header(data + i, avail - i, &h))
        continue;
      if (!NextFollows(i, h)) {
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
