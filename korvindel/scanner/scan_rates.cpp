/*
 * Carries a scan's packet counts into the source's rows and turns them into rates.
 * ResetScanCounters zeroes the rows before a scan, TakeScanCounts copies the finished counts in,
 * and StoreScanResults reads them back from the rows, so it must run last. The totals are kept in
 * general[0] and, with the duration of video[0], give the content length that the stored rates are
 * divided by. LiveKbps and ApplyForcedTrackRule work only on the values passed in.
 */
#include "korvindel/scanner/scan_rates.h"

#include <cmath>

namespace korvindel::scanner {

double ScannedMs(double duration_ms, std::uint32_t scanned, std::uint32_t total) {
  // Written as !(x > 0) so that a NaN duration is refused along with zero and negative ones.
  if (total == 0 || !(duration_ms > 0) || !std::isfinite(duration_ms)) return 0;
  return duration_ms * static_cast<double>(scanned) / static_cast<double>(total);
}

double LiveKbps(std::uint32_t packets, double elapsed_ms) {
  if (!(elapsed_ms > 0)) return 0;
  // Bits per millisecond equal kilobits per second: 1000 packets in 1000 ms give 1472.
  return static_cast<double>(packets) * kPayloadBitsPerPacket / elapsed_ms;
}

int ApplyForcedTrackRule(int forced_captions, double live_kbps, double elapsed_ms) {
  if (forced_captions >= 1) return forced_captions;
  // Both limits are strict, so exactly 4 kbit/s or exactly 600000 ms still gives 0.
  return live_kbps < kForcedTrackKbps && elapsed_ms > kForcedTrackAfterMs ? -1 : 0;
}

void ResetScanCounters(source::SourceInfo& source) {
  for (source::GeneralInfo& g : source.general) {
    g.totalPackets = 0;
    g.scannedPackets = 0;
  }
  for (source::TrackInfo::Video& v : source.video) {
    v.scanBitrate = 0;
    v.packetCount = 0;
  }
  for (source::TrackInfo::Audio& a : source.audio) {
    a.scanBitrate = 0;
    a.packetCount = 0;
  }
  for (source::TrackInfo::Subtitle& s : source.subtitle) {
    s.scanBitrate = 0;
    s.forcedCaptions = 0;
    s.packetCount = 0;
  }
}

void TakeScanCounts(source::SourceInfo& source, std::uint32_t total_packets,
                    const ScanCounts& counts,
                    const std::array<bool, source::kMaxSubtitle>& forced_track) {
  source.general[0].totalPackets = total_packets;
  source.general[0].scannedPackets = counts.scannedPackets;
  for (int i = 0; i < source::kMaxVideo; ++i)
    source.video[i].packetCount = counts.packets[static_cast<std::size_t>(i)];
  for (int i = 0; i < source::kMaxAudio; ++i)
    source.audio[i].packetCount = counts.packets[static_cast<std::size_t>(kAudioBase + i)];
  for (int i = 0; i < source::kMaxSubtitle; ++i) {
    const auto row = static_cast<std::size_t>(i);
    source::TrackInfo::Subtitle& s = source.subtitle[i];
    s.packetCount = counts.packets[kSubtitleBase + row];
    const auto forced = static_cast<int>(counts.forcedCaptions[row]);
    // A real count outranks the mark, so -1 appears only on a row with no counted caption.
    s.forcedCaptions = forced > 0 ? forced : (forced_track[row] ? -1 : 0);
  }
}

RatesOutcome StoreScanResults(source::SourceInfo& source) {
  source::GeneralInfo& general = source.general[0];
  const double scanned_ms =
      ScannedMs(source.video[0].durationMs, general.scannedPackets, general.totalPackets);
  if (!(scanned_ms > 0)) {
    // The reason is picked before the totals are cleared, since scannedPackets decides it.
    const RatesOutcome why =
        general.scannedPackets == 0 ? RatesOutcome::kNothingRead : RatesOutcome::kNoDuration;
    general.totalPackets = 0;
    general.scannedPackets = 0;
    return why;
  }
  auto rate = [scanned_ms](std::uint32_t packets, double bits) {
    // A duration far too short for the packets read must not overflow the row's int.
    const double kbps = std::round(static_cast<double>(packets) * bits / scanned_ms);
    // Compared as a double, because converting an out-of-range value to int is undefined.
    return kbps >= 2147483647.0 ? 2147483647 : static_cast<int>(kbps);
  };
  for (source::TrackInfo::Video& v : source.video)
    v.scanBitrate = rate(v.packetCount, kPayloadBitsPerPacket);
  for (source::TrackInfo::Audio& a : source.audio)
    a.scanBitrate = rate(a.packetCount, kPacketBitsPerPacket);
  for (source::TrackInfo::Subtitle& s : source.subtitle)
    s.scanBitrate = rate(s.packetCount, kPacketBitsPerPacket);
  return RatesOutcome::kStored;
}

}  // namespace korvindel::scanner
