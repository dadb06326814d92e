// From packet counts to rates: the content length the packets read cover, the live rate the
// scan window shows, the forced-track rule, and the rates stored in the track rows at the end.
#pragma once

#include <array>
#include <cstdint>

#include "korvindel/scanner/packet_counter.h"
#include "korvindel/source/source_info.h"

namespace korvindel::scanner {

// Bits a packet counts for: its 184 payload bytes (video rows, and every live rate), or the
// whole 192-byte packet (stored audio and subtitle rates).
inline constexpr double kPayloadBitsPerPacket = 1472.0;
inline constexpr double kPacketBitsPerPacket = 1536.0;

// A subtitle track this thin over this much content is taken for a forced-only track.
inline constexpr double kForcedTrackKbps = 4.0;
inline constexpr double kForcedTrackAfterMs = 600000.0;

// The milliseconds of content `scanned` of `total` packets cover; 0 when that cannot be told
// (no packets, no duration).
double ScannedMs(double duration_ms, std::uint32_t scanned, std::uint32_t total);

// packets x 1472 / elapsed ms; 0 while nothing has been covered.
double LiveKbps(std::uint32_t packets, double elapsed_ms);

// A subtitle row's forced mark after a refresh tick: counted captions stay; else -1 (forced
// track) when the live rate is below 4 kbit/s over more than 600000 ms, else 0.
int ApplyForcedTrackRule(int forced_captions, double live_kbps, double elapsed_ms);

// The reset before a scan: totals, packet counts, rates and forced marks of every row to 0.
void ResetScanCounters(source::SourceInfo& source);

// The counts of a finished scan into the rows; `forcedTrack` marks the subtitle rows the
// forced-track rule took for forced-only.
void TakeScanCounts(source::SourceInfo& source, std::uint32_t total_packets,
                    const ScanCounts& counts,
                    const std::array<bool, source::kMaxSubtitle>& forced_track);

enum class RatesOutcome {
  kStored,
  kNothingRead,  // no packet was read (an empty clip, or cancelled before the first block)
  kNoDuration,   // the source reports no duration: there is nothing to divide by
};

// scanBitrate of every row from its packet count over the content covered (1472 bits a packet
// for video, 1536 for audio and subtitles), rounded. When no rate can be computed none is
// stored and the totals go back to 0, so the other parts see no scan rather than zero rates.
RatesOutcome StoreScanResults(source::SourceInfo& source);

}  // namespace korvindel::scanner
