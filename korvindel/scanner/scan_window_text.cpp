/*
 * Formats the scan window's rows and status line from values the caller passes in, keeping nothing
 * between calls. The start rows hold only the columns that identify a stream; the live rows repeat
 * these at the same stops and add seconds, rate and packet count, so the columns stay in place at
 * a refresh. Each PID is printed in decimal and hex, 4113 as 4113 (0x1011).
 */
#include "korvindel/scanner/scan_window_text.h"

#include "platform/text_format.h"

namespace korvindel::scanner {

std::string VideoStartRow(const source::TrackInfo::Video& v) {
  return platform::FormatText("\033p4l%d (0x%x) \033p110l%s", v.streamId,
                              static_cast<unsigned>(v.streamId), v.format.c_str());
}

std::string AudioStartRow(const source::TrackInfo::Audio& a) {
  return platform::FormatText("\033p4l%d (0x%x) \033p110l%s \033p225l%s \033p250l(%s)", a.streamId,
                              static_cast<unsigned>(a.streamId), a.format.c_str(),
                              a.languageCode.c_str(), a.languageName.c_str());
}

std::string SubtitleStartRow(const source::TrackInfo::Subtitle& s) {
  return platform::FormatText("\033p4l%d (0x%x) \033p110l%s \033p225l%s \033p250l(%s)", s.streamId,
                              static_cast<unsigned>(s.streamId), s.format.c_str(),
                              s.languageCode.c_str(), s.languageName.c_str());
}

std::string VideoLiveRow(const source::TrackInfo::Video& v, double elapsed_ms, double live_kbps,
                         std::uint32_t packets) {
  // Milliseconds become seconds with one decimal: 90500 ms shows as 90.5.
  return platform::FormatText(
      "\033p4l%d (0x%x) \033p110l%s \033p395r%.1f \033p490r%.0f kbps \033p570r%d", v.streamId,
      static_cast<unsigned>(v.streamId), v.format.c_str(), elapsed_ms / 1000.0, live_kbps,
      static_cast<int>(packets));
}

std::string AudioLiveRow(const source::TrackInfo::Audio& a, double elapsed_ms, double live_kbps,
                         std::uint32_t packets) {
  // A lossless track with a core shows its full rate when known, else what its packets say;
  // any other track its nominal rate.
  const bool core = a.hasCore != 0;
  // live_kbps reaches the row only for a track with a core whose hdBitrate is 0; without a core it
  // is ignored.
  const double rate = core ? (a.hdBitrate != 0 ? a.hdBitrate : live_kbps) : a.bitrate;
  return platform::FormatText(
      "\033p4l%d (0x%x) \033p110l%s %s \033p225l%s \033p250l(%s) \033p395r%.1f \033p490r%.0f kbps "
      "\033p570r%d",
      a.streamId, static_cast<unsigned>(a.streamId), a.format.c_str(),
      core ? a.formatProfile.c_str() : "", a.languageCode.c_str(), a.languageName.c_str(),
      elapsed_ms / 1000.0, rate, static_cast<int>(packets));
}

std::string SubtitleLiveRow(const source::TrackInfo::Subtitle& s, int forced_captions,
                            double elapsed_ms, double live_kbps, std::uint32_t packets) {
  // A mark of 0 matches neither test below and leaves this text empty.
  std::string forced;
  if (forced_captions >= 1) forced = platform::FormatText("(%d forced)", forced_captions);
  if (forced_captions == -1) forced = "(forced track)";
  // Two decimals here, against none in the other live rows, keep thin tracks apart: 3.96 would
  // otherwise show as 4.
  return platform::FormatText(
      "\033p4l%d (0x%x) \033p110l%s %s \033p225l%s \033p250l(%s) \033p395r%.1f \033p490r%.2f kbps "
      "\033p570r%d",
      s.streamId, static_cast<unsigned>(s.streamId), s.format.c_str(), forced.c_str(),
      s.languageCode.c_str(), s.languageName.c_str(), elapsed_ms / 1000.0, live_kbps,
      static_cast<int>(packets));
}

std::string ScanStatusText(const std::string& file, std::uint32_t scanned, std::uint32_t total,
                           std::uint32_t scanned_at_previous_tick) {
  // The difference is unsigned, so scanned must not be below the previous tick's count, or it
  // wraps to a huge value. No elapsed time enters: 250000 packets give 48.00, which is a rate per
  // second when the ticks are one second apart.
  const double megabytes =
      static_cast<double>(scanned - scanned_at_previous_tick) * 0.000192;  // 192-byte packets
  return platform::FormatText("Scanning %s %d packets of %d (%.2f MB/s)...", file.c_str(),
                              static_cast<int>(scanned), static_cast<int>(total), megabytes);
}

}  // namespace korvindel::scanner
