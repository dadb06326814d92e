// The texts of the scan window: one row per stream (PID, codec, language, then the seconds
// scanned, the live rate and the packet count), with the list's column stops (ESC "p", a pixel
// offset, "l" or "r"), and the status line. Pure; the window and korvindel-cli both print them.
#pragma once

#include <cstdint>
#include <string>

#include "korvindel/source/source_info.h"

namespace korvindel::scanner {

// Before the first refresh.
std::string VideoStartRow(const source::TrackInfo::Video& v);
std::string AudioStartRow(const source::TrackInfo::Audio& a);
std::string SubtitleStartRow(const source::TrackInfo::Subtitle& s);

// At a refresh: elapsed_ms of content covered, the row's live rate and packet count. An audio
// row shows its MediaInfo rate (a track with a core: its full rate, else the live one).
std::string VideoLiveRow(const source::TrackInfo::Video& v, double elapsed_ms, double live_kbps,
                         std::uint32_t packets);
std::string AudioLiveRow(const source::TrackInfo::Audio& a, double elapsed_ms, double live_kbps,
                         std::uint32_t packets);
// forced_captions: the row's mark after the forced-track rule (-1, 0 or a count).
std::string SubtitleLiveRow(const source::TrackInfo::Subtitle& s, int forced_captions,
                            double elapsed_ms, double live_kbps, std::uint32_t packets);

// "Scanning NAME N packets of T (R MB/s)..." with R the megabytes of packets read since the
// previous tick.
std::string ScanStatusText(const std::string& file, std::uint32_t scanned, std::uint32_t total,
                           std::uint32_t scanned_at_previous_tick);

// The warning shown when a clip lost its sync.
inline constexpr const char* kSyncFaultTitle = "WARNING";
inline constexpr const char* kSyncFaultText =
    "Sync byte missing!\n\nThe source file seems to be damaged.";

}  // namespace korvindel::scanner
