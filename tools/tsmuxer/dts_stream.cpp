#include "tools/tsmuxer/dts_stream.h"

#include <cstdio>

#include "tools/tsmuxer/bit_reader.h"

namespace korvindel::tsmuxer {

namespace {

const int kDtsRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                           44100, 0,    0,     12000, 24000, 48000, 0,     0};
const int kDtsChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
const int kDtsBitrates[32] = {32,   56,   64,   96,  112, 128, 192,  224,  256,  320,  384,
                              448,  512,  576,  640, 768, 960, 1024, 1152, 1280, 1344, 1408,
                              1411, 1472, 1536, 0,   0,   0,   0,    0,    0,    0};

bool IsCoreSync(const uint8_t* p) {
  return p[0] == 0x7F && p[1] == 0xFE && p[2] == 0x80 && p[3] == 0x01;
}
bool IsHdSync(const uint8_t* p) {
  return p[0] == 0x64 && p[1] == 0x58 && p[2] == 0x20 && p[3] == 0x25;
}

}  // namespace

bool ParseDtsCoreHeader(const uint8_t* data, size_t size, DtsCoreHeader* header) {
  if (size < 16 || !IsCoreSync(data)) return false;
  BitReader br(data + 4, size - 4);
  br.Bits(1 + 5 + 1);  // frame type, deficit sample count, CRC present
  const uint32_t blocks = br.Bits(7) + 1;
  const uint32_t frame_size = br.Bits(14) + 1;
  const uint32_t amode = br.Bits(6);
  const uint32_t sfreq = br.Bits(4);
  const uint32_t rate = br.Bits(5);
  br.Bits(10);  // fixed bit, dynamic range, time stamp, aux, HDCD, ext audio id + flag, ASPF
  const uint32_t lfe = br.Bits(2);
  if (blocks < 6 || frame_size < 96 || kDtsRates[sfreq] == 0) return false;
  DtsCoreHeader h;
  h.frame_size = frame_size;
  h.samples = static_cast<int>(blocks) * 32;
  h.sample_rate = kDtsRates[sfreq];
  h.lfe = lfe == 1 || lfe == 2;
  h.channels = (amode < 16 ? kDtsChannels[amode] : 8) + (h.lfe ? 1 : 0);
  h.bitrate_kbps = kDtsBitrates[rate];
  *header = h;
  return true;
}

size_t DtsHdSubstreamSize(const uint8_t* data, size_t size) {
  if (size < 16 || !IsHdSync(data)) return 0;
  BitReader br(data + 4, size - 4);
  br.Bits(8);  // user defined
  br.Bits(2);  // substream index
  const bool wide = br.Bit() != 0;
  br.Bits(wide ? 12 : 8);  // header size
  return br.Bits(wide ? 20 : 16) + 1;
}

DtsStream::DtsStream(std::unique_ptr<ByteSource> source, int64_t time_shift_90k, bool core_only)
    : reader_(std::move(source)), core_only_(core_only), shift_(time_shift_90k) {
  info_.kind = StreamKind::kAudio;
  info_.stream_id_extension = 0x71;
  reader_.Ensure(1 << 16);
  DtsCoreHeader core;
  if (!ParseDtsCoreHeader(reader_.data(), reader_.available(), &core)) {
    if (reader_.available() >= 4 && IsHdSync(reader_.data())) {
      throw MuxError("unsupported: DTS-HD without a DTS core");
    }
    throw MuxError("the stream does not start with a DTS core frame: it is not DTS");
  }
  const size_t avail = reader_.available();
  const size_t hd = avail > core.frame_size ? DtsHdSubstreamSize(reader_.data() + core.frame_size,
                                                                 avail - core.frame_size)
                                            : 0;
  bool lossless = false;
  if (hd > 0 && avail >= core.frame_size + hd) {
    // The lossless (XLL) asset has its own sync word inside the substream.
    const uint8_t* p = reader_.data() + core.frame_size;
    for (size_t i = 0; i + 4 <= hd; ++i) {
      if (p[i] == 0x41 && p[i + 1] == 0xA2 && p[i + 2] == 0x95 && p[i + 3] == 0x47) {
        lossless = true;
        break;
      }
    }
  }
  info_.sample_rate = core.sample_rate;
  info_.channels = core.channels;
  info_.bitrate_kbps = core.bitrate_kbps;
  if (hd == 0 || core_only_) {
    info_.stream_type = 0x82;
    info_.codec_name = "DTS";
    core_only_ = true;
  } else {
    info_.stream_type = lossless ? 0x86 : 0x85;
    info_.codec_name = lossless ? "DTS-HD MA" : "DTS-HD HRA";
  }
  char text[128];
  std::snprintf(text, sizeof text, "Bitrate: %dKbps Sample Rate: %dKHz Channels: %d%s",
                core.bitrate_kbps, core.sample_rate / 1000,
                core.lfe ? core.channels - 1 : core.channels, core.lfe ? ".1" : "");
  info_.description = text;
}

bool DtsStream::Next(AccessUnit* unit) {
  for (;;) {
    if (reader_.Ensure(16) < 16) {
      reader_.Consume(reader_.available());
      return false;
    }
    DtsCoreHeader core;
    if (!ParseDtsCoreHeader(reader_.data(), reader_.available(), &core)) {
      throw MuxError("lost DTS sync at byte " + std::to_string(reader_.consumed()));
    }
    const size_t avail = reader_.Ensure(core.frame_size + 16);
    if (avail < core.frame_size) {
      reader_.Consume(avail);
      return false;  // a cut-off last frame is left out
    }
    size_t hd = avail >= core.frame_size + 16
                    ? DtsHdSubstreamSize(reader_.data() + core.frame_size, avail - core.frame_size)
                    : 0;
    if (hd > 0 && reader_.Ensure(core.frame_size + hd) < core.frame_size + hd) hd = 0;
    const size_t keep = core_only_ ? core.frame_size : core.frame_size + hd;
    unit->data.assign(reader_.data(), reader_.data() + keep);
    reader_.Consume(core.frame_size + hd);
    unit->pts = samples_ * 90000 / core.sample_rate + shift_;
    unit->dts = unit->pts;
    unit->duration = static_cast<int64_t>(core.samples) * 90000 / core.sample_rate;
    unit->random_access = true;
    samples_ += core.samples;
    if (unit->pts >= 0) return true;
  }
}

}  // namespace korvindel::tsmuxer
