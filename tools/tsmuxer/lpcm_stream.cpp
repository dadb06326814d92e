/*
 * Turns LPCM audio into timed access units that each begin with a 4-byte Blu-ray header. The
 * constructor settles the kind of input first: frames that already carry the header go through
 * whole, and other input must parse as a WAV file. ReadWavHeader leaves the reader at the first
 * sample and fixes the channel order and header bytes that Next uses for the frames it builds.
 * Both paths advance one running sample count, from which Next derives the times.
 */
#include "tools/tsmuxer/lpcm_stream.h"

#include <algorithm>
#include <cstring>

namespace korvindel::tsmuxer {

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Blu-ray channel_assignment codes by channel count (the usual layouts).
int ChannelAssignment(int channels) {
  switch (channels) {
    case 1:
      return 1;
    case 2:
      return 3;
    case 3:
      return 4;
    case 4:
      return 7;
    case 5:
      return 8;
    case 6:
      return 9;
    case 7:
      return 10;
    case 8:
      return 11;
    default:
      return 0;
  }
}

// Speakers of the channel assignments (WAV channel-mask bits), and for each coded channel
// the WAV channel it carries: discs place LFE and the side/back pairs differently from WAV.
// The positions agree with FFmpeg's decoder.
struct AssignmentLayout {
  int code;
  uint32_t mask;
  int wav_channel[8];
};
// Lists shorter than eight are zero-filled; Next reads only the first channels_ entries. For code
// 9 the order 0, 1, 2, 4, 5, 3 moves WAV channel 3, the LFE, behind the surround pair.
constexpr AssignmentLayout kLayouts[] = {
    {1, 0x4, {0}},
    {3, 0x3, {0, 1}},
    {4, 0x7, {0, 1, 2}},
    {5, 0x103, {0, 1, 2}},
    {6, 0x107, {0, 1, 2, 3}},
    {7, 0x603, {0, 1, 2, 3}},
    {8, 0x607, {0, 1, 2, 3, 4}},
    {9, 0x60F, {0, 1, 2, 4, 5, 3}},
    {10, 0x637, {0, 1, 2, 5, 3, 4, 6}},
    {11, 0x63F, {0, 1, 2, 6, 4, 5, 7, 3}},
};

// Gives 0 for a code that has no assignment, which callers test to reject a header. The mask keeps
// the index inside the table.
int ChannelsOfAssignment(int code) {
  static const int kChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};
  return kChannels[code & 15];
}

}  // namespace

LpcmStream::LpcmStream(std::unique_ptr<ByteSource> source, int64_t time_shift_90k,
                       bool from_transport_stream)
    : reader_(std::move(source)), bd_frames_(from_transport_stream), shift_(time_shift_90k) {
  info_.kind = StreamKind::kAudio;
  info_.stream_type = 0x80;
  info_.codec_name = "LPCM";
  // A file may also hold Blu-ray LPCM frames as copied out of a disc: two headers in a row
  // with consistent sizes tell them from WAV.
  if (!bd_frames_ && LooksLikeBdFrames()) bd_frames_ = true;
  if (bd_frames_) {
    // Ensure only buffers and nothing is consumed here, so Next still finds this first header in
    // place.
    if (reader_.Ensure(4) < 4) throw MuxError("the LPCM track is empty");
    const uint8_t* h = reader_.data();
    const int rate_code = h[2] & 0x0F;
    info_.sample_rate = rate_code == 4 ? 96000 : rate_code == 5 ? 192000 : 48000;
    channels_ = ChannelsOfAssignment(h[2] >> 4);
    bits_ = (h[3] >> 6) == 1 ? 16 : (h[3] >> 6) == 2 ? 20 : 24;
    if (channels_ == 0) throw MuxError("unknown LPCM channel assignment");
  } else {
    ReadWavHeader();
  }
  info_.channels = channels_;
  // Stereo at 48000 Hz and 16 bits gives 1536. The largest product, 192000 * 8 * 24, still fits an
  // int.
  info_.bitrate_kbps = info_.sample_rate * channels_ * bits_ / 1000;
  info_.description = "Sample Rate: " + std::to_string(info_.sample_rate / 1000) +
                      "KHz Channels: " + std::to_string(channels_) +
                      " Bits: " + std::to_string(bits_);
}

bool LpcmStream::LooksLikeBdFrames() {
  // Only peeks: whichever path follows must start at byte 0.
  const size_t avail = reader_.Ensure(1 << 16);
  const uint8_t* p = reader_.data();
  if (avail < 8 || std::memcmp(p, "RIFF", 4) == 0) return false;
  const auto plausible = [](const uint8_t* h) {
    const int rate = h[2] & 0x0F;
    const int bits = h[3] >> 6;
    return ChannelsOfAssignment(h[2] >> 4) != 0 && (rate == 1 || rate == 4 || rate == 5) &&
           bits != 0 && (h[3] & 0x3F) == 0;
  };
  // The first two bytes are the big-endian payload size without the header, so a size of 960 puts
  // the next header at offset 964.
  const size_t size = (size_t{p[0]} << 8) | p[1];
  if (size == 0 || !plausible(p) || avail < 4 + size + 4) return false;
  const uint8_t* next = p + 4 + size;
  // Assignment, rate and sample size must repeat exactly, but the payload sizes may differ, since
  // a last frame can be shorter.
  return plausible(next) && next[2] == p[2] && next[3] == p[3];
}

void LpcmStream::ReadWavHeader() {
  reader_.Ensure(12);
  const uint8_t* p = reader_.data();
  if (reader_.available() < 12 || std::memcmp(p, "RIFF", 4) != 0 ||
      std::memcmp(p + 8, "WAVE", 4) != 0) {
    throw MuxError("unsupported: LPCM input must be a WAV file (or a track of a transport stream)");
  }
  reader_.Consume(12);
  bool have_format = false;
  uint32_t mask = 0;
  for (;;) {
    if (reader_.Ensure(8) < 8) throw MuxError("the WAV file has no data chunk");
    const uint8_t* c = reader_.data();
    const uint32_t size = Le32(c + 4);
    if (std::memcmp(c, "data", 4) == 0) {
      // The scan stops at the data chunk, so a format chunk placed after it would never be read.
      if (!have_format) throw MuxError("the WAV file has no format chunk before its data");
      reader_.Consume(8);
      // A size of 0 or all ones is taken as unknown length: samples are then read until the input
      // ends.
      data_left_ = size == 0xFFFFFFFF || size == 0 ? UINT64_MAX : size;
      break;
    }
    if (std::memcmp(c, "fmt ", 4) == 0) {
      // The fields read below reach byte 16, hence the minimum. The upper limit keeps a damaged
      // size from making Ensure buffer a huge chunk.
      if (size < 16 || size > 1024 || reader_.Ensure(8 + size) < 8 + size) {
        throw MuxError("damaged WAV format chunk");
      }
      const uint8_t* f = reader_.data() + 8;
      uint16_t tag = Le16(f);
      channels_ = Le16(f + 2);
      info_.sample_rate = static_cast<int>(Le32(f + 4));
      bits_ = Le16(f + 14);
      // The sub-format identifier fills bytes 24 to 39, so it needs a size of 40. Its first two
      // bytes are the real format tag, which replaces 0xFFFE for the check below.
      if (tag == 0xFFFE && size >= 40) {
        // Extensible: the sub-format, the bits that carry the sample, the speakers.
        tag = Le16(f + 24);
        if (bits_ == 24 && Le16(f + 18) == 20) valid_bits_ = 20;
        mask = Le32(f + 20);
      }
      if (tag != 1 || (bits_ != 16 && bits_ != 24) || ChannelAssignment(channels_) == 0 ||
          (info_.sample_rate != 48000 && info_.sample_rate != 96000 &&
           info_.sample_rate != 192000)) {
        throw MuxError(
            "unsupported LPCM: Blu-ray takes 16 or 24-bit integer PCM, 1 to 8 channels, at 48, "
            "96 or 192 kHz");
      }
      have_format = true;
    }
    // Other chunks (lists, padding) are skipped in pieces, however large they claim to be.
    uint64_t skip = 8 + uint64_t{size} + (size & 1);
    // The format chunk is skipped here too, as parsing it consumed nothing. Chunks are padded to
    // even length: a 5-byte body takes 8 + 5 + 1 = 14 bytes.
    while (skip > 0) {
      const size_t got = reader_.Ensure(static_cast<size_t>(std::min<uint64_t>(skip, 1 << 20)));
      if (got == 0) throw MuxError("the WAV file has no data chunk");
      const size_t take = static_cast<size_t>(std::min<uint64_t>(skip, got));
      reader_.Consume(take);
      skip -= take;
    }
  }
  coded_channels_ = channels_ + (channels_ & 1);
  // The speakers the file names pick the assignment; without them, the usual one for the count.
  int code = ChannelAssignment(channels_);
  // Four channels default to code 7, but a mask of 0x107 selects code 6. A mask that matches no
  // row, or one for another channel count, leaves the default in place.
  for (const AssignmentLayout& l : kLayouts) {
    if (l.mask == mask && ChannelsOfAssignment(l.code) == channels_) code = l.code;
  }
  for (const AssignmentLayout& l : kLayouts) {
    if (l.code == code) std::copy(l.wav_channel, l.wav_channel + 8, wav_channel_);
  }
  const int rate_code = info_.sample_rate == 96000 ? 4 : info_.sample_rate == 192000 ? 5 : 1;
  // For 48 kHz 16-bit stereo this gives 0x31 and then 0x40. The two size bytes before them are
  // written per frame in Next.
  header_[2] = static_cast<uint8_t>((code << 4) | rate_code);
  header_[3] = static_cast<uint8_t>((bits_ == 16 ? 1 : valid_bits_ == 20 ? 2 : 3) << 6);
}

bool LpcmStream::Next(AccessUnit* unit) {
  for (;;) {
    int samples = 0;
    if (bd_frames_) {
      if (reader_.Ensure(4) < 4) return false;
      const size_t size = (size_t{reader_.data()[0]} << 8) | reader_.data()[1];
      if (reader_.Ensure(4 + size) < 4 + size) {
        // A last frame cut short is dropped, and the reader is emptied so that later calls also
        // report the end.
        reader_.Consume(reader_.available());
        return false;
      }
      const int coded = ChannelsOfAssignment(reader_.data()[2] >> 4);
      // 20-bit samples take three bytes like 24-bit ones, and an odd channel count includes its
      // pad: three channels at 16 bits make 8 bytes.
      const int per_sample = (coded + (coded & 1)) * (bits_ == 16 ? 2 : 3);
      // A damaged frame header can name a channel assignment that does not exist.
      if (per_sample == 0) throw MuxError("an LPCM frame names no channel assignment: damaged");
      samples = static_cast<int>(size / static_cast<size_t>(per_sample));
      unit->data.assign(reader_.data(), reader_.data() + 4 + size);
      reader_.Consume(4 + size);
    } else {
      // 1/200 s per frame, as Blu-ray players expect.
      const int frame_samples = info_.sample_rate / 200;
      const size_t in_bytes_per_sample = static_cast<size_t>(channels_) * (bits_ / 8);
      size_t want = static_cast<size_t>(frame_samples) * in_bytes_per_sample;
      // Rounds down to whole samples across all channels: with 10 bytes left of 16-bit stereo, 8
      // are wanted and the stray 2 are never sent.
      if (data_left_ < want) want = data_left_ - data_left_ % in_bytes_per_sample;
      const size_t got = reader_.Ensure(want);
      // The input may end before the data size it declared, so what was really read is rounded
      // down as well.
      const size_t take = std::min(got, want) / in_bytes_per_sample * in_bytes_per_sample;
      if (take == 0) return false;
      samples = static_cast<int>(take / in_bytes_per_sample);
      const size_t bytes = static_cast<size_t>(bits_ / 8);
      const size_t out_size = static_cast<size_t>(samples) * coded_channels_ * bytes;
      // The zero fill is what makes the pad channel silent, because the loop below only steps over
      // it.
      unit->data.assign(4 + out_size, 0);
      // The size must fit 16 bits. The largest frame, 960 samples of 8 channels at 3 bytes, is
      // 23040.
      unit->data[0] = static_cast<uint8_t>(out_size >> 8);
      unit->data[1] = static_cast<uint8_t>(out_size);
      unit->data[2] = header_[2];
      unit->data[3] = header_[3];
      const uint8_t* in = reader_.data();
      uint8_t* out = unit->data.data() + 4;
      for (int s = 0; s < samples; ++s) {
        for (int ch = 0; ch < channels_; ++ch) {
          // Little-endian WAV samples become big-endian, in the disc's channel order.
          const uint8_t* src = in + static_cast<size_t>(wav_channel_[ch]) * bytes;
          for (size_t b = 0; b < bytes; ++b) out[b] = src[bytes - 1 - b];
          out += bytes;
        }
        in += static_cast<size_t>(channels_) * bytes;
        out += static_cast<size_t>(coded_channels_ - channels_) * bytes;  // the silent pad
      }
      reader_.Consume(take);
      data_left_ -= take;
    }
    // Computed from the total count rather than by adding durations, so rounding never builds up.
    // A frame of 240 samples at 48 kHz advances the time by 450 ticks.
    unit->pts = samples_ * 90000 / info_.sample_rate + shift_;
    unit->dts = unit->pts;
    unit->duration = int64_t{samples} * 90000 / info_.sample_rate;
    unit->random_access = true;
    samples_ += samples;
    // A negative shift can put the first units before zero. Those are dropped and the loop reads
    // on, with samples_ already advanced so that the remaining units keep their times.
    if (unit->pts >= 0) return true;
  }
}

}  // namespace korvindel::tsmuxer
