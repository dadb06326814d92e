/*
 * Cuts a DTS byte stream into access units of one core frame each, with its DTS-HD extension
 * attached or left out. The constructor examines the first frame without consuming it, fills info_
 * from it and settles core_only_. Each pass in Next then parses a core header, sizes the extension
 * behind it, copies what is kept and steps past both. The running count samples_ supplies the time
 * stamps.
 */
#include "tools/tsmuxer/dts_stream.h"

#include <cstdio>

namespace korvindel::tsmuxer {

DtsStream::DtsStream(std::unique_ptr<ByteSource> source, int64_t time_shift_90k, bool core_only)
    : reader_(std::move(source)), core_only_(core_only), shift_(time_shift_90k) {
  info_.kind = StreamKind::kAudio;
  info_.stream_id_extension = 0x71;
  reader_.Ensure(1 << 16);
  const std::optional<es::DtsCoreHeader> parsed =
      es::ParseDtsCoreHeader(reader_.data(), reader_.available());
  if (!parsed) {
    if (es::IsDtsHdSync(reader_.data(), reader_.available())) {
      throw MuxError("unsupported: DTS-HD without a DTS core");
    }
    throw MuxError("the stream does not start with a DTS core frame: it is not DTS");
  }
  const es::DtsCoreHeader& core = *parsed;
  // A user-defined channel arrangement counts as eight channels.
  const int channels = (core.main_channels != 0 ? core.main_channels : 8) + (core.lfe ? 1 : 0);
  const size_t avail = reader_.available();
  const size_t hd =
      avail > core.frame_size
          ? es::DtsHdSubstreamSize(reader_.data() + core.frame_size, avail - core.frame_size)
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
  info_.channels = channels;
  info_.bitrate_kbps = core.nominal_kbps;
  if (hd == 0 || core_only_) {
    info_.stream_type = 0x82;
    info_.codec_name = "DTS";
    // Without an extension on the first frame the stream is announced as plain DTS, so an
    // extension that turns up later must be dropped too, or the data would no longer match
    // stream_type.
    core_only_ = true;
  } else {
    info_.stream_type = lossless ? 0x86 : 0x85;
    info_.codec_name = lossless ? "DTS-HD MA" : "DTS-HD HRA";
  }
  info_.description = DescribeAudio(core.nominal_kbps, core.sample_rate, channels, core.lfe);
}

bool DtsStream::Next(AccessUnit* unit) {
  for (;;) {
    if (reader_.Ensure(16) < 16) {
      reader_.Consume(reader_.available());
      return false;
    }
    const std::optional<es::DtsCoreHeader> parsed =
        es::ParseDtsCoreHeader(reader_.data(), reader_.available());
    if (!parsed) throw MuxError("lost DTS sync at byte " + std::to_string(reader_.consumed()));
    const es::DtsCoreHeader& core = *parsed;
    // The 16 bytes past the core frame let the extension's header be examined. Ensure may move the
    // buffer, but core is a parsed copy and stays valid.
    const size_t avail = reader_.Ensure(core.frame_size + 16);
    if (avail < core.frame_size) {
      reader_.Consume(avail);
      return false;  // a cut-off last frame is left out
    }
    size_t hd =
        avail >= core.frame_size + 16
            ? es::DtsHdSubstreamSize(reader_.data() + core.frame_size, avail - core.frame_size)
            : 0;
    if (hd > 0 && reader_.Ensure(core.frame_size + hd) < core.frame_size + hd) hd = 0;
    const size_t keep = core_only_ ? core.frame_size : core.frame_size + hd;
    unit->data.assign(reader_.data(), reader_.data() + keep);
    // The extension is consumed even when it is not kept, so that the next pass starts on a core
    // header.
    reader_.Consume(core.frame_size + hd);
    // Time comes from the total sample count, so rounding does not add up: at 44100 Hz, frames of
    // 512 samples start at 0, 1044 and 2089, where summed durations would give 2088.
    unit->pts = samples_ * 90000 / core.sample_rate + shift_;
    unit->dts = unit->pts;
    unit->duration = static_cast<int64_t>(core.samples) * 90000 / core.sample_rate;
    unit->random_access = true;
    samples_ += core.samples;
    if (unit->pts >= 0) return true;
  }
}

}  // namespace korvindel::tsmuxer
