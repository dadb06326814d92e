// The texts the tool prints: listing lines, chapter files and log lines. Pure functions of
// the source model, so the exact wording can be tested without media.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/eac3to/source_model.h"

namespace eac3to {

// Disc blocks describe tracks from the playlist's attributes only ("multi-channel"); a
// title or file listing describes what the streams themselves say ("5.1 channels").
enum class ListingStyle { kTitle, kDiscBlock };

// One entry of a disc listing, in the order titles are numbered.
struct DiscEntry {
  std::string playlist;                 // "00800.mpls"
  std::vector<std::string> clip_names;  // "00100", ...
  int64_t duration_90k = 0;
  size_t chapter_count = 0;
  std::vector<Track> tracks;
};

std::string FormatClock(int64_t seconds);              // h:mm:ss
std::string FormatChapterTime(int64_t time_90k);       // hh:mm:ss.mmm
std::string FormatFrameRate(int num, int den);         // "24 /1.001", "25"
std::string FormatSampleRate(int sample_rate);         // "48kHz", "44.1kHz"
std::string FormatChannels(int channels, bool lfe);    // "5.1 channels"
std::string VideoFormatText(const VideoProps& video);  // "1080p24 /1.001"

std::string TrackDescription(const Track& track, ListingStyle style);
// "(core: ...)" for a lossless track with a lossy core, "(embedded: ...)" for TrueHD with
// AC3; empty otherwise.
std::string CoreDescription(const Track& track);
std::string ChaptersDescription(size_t count);  // "Chapters, 16 chapters"

// The first line of a title or file listing: "M2TS, 1 video track, ..., 1:45:49, 24p /1.001".
std::string TitleHeaderLine(const Title& title);
// Header, numbered track lines and their core lines.
std::vector<std::string> TitleListingLines(const Title& title);
// "1) 00800.mpls, 00100.m2ts, 1:54:33" and the lines that belong to the entry.
std::vector<std::string> DiscEntryLines(int number, const DiscEntry& entry);

// OGM-style chapter file: CHAPTERnn=hh:mm:ss.mmm and CHAPTERnnNAME=Chapter nn.
std::string ChapterFileText(const std::vector<int64_t>& chapters_90k);

std::vector<std::string> LogHeaderLines(const std::string& command_line);
std::string FrameCountLine(int track_number, int64_t count, bool fields);
std::string CaptionCountLine(int track_number, int64_t captions);
std::string ProcessingTookLine(int64_t seconds);
// Quotes an argument for the "command line:" log line when it needs it.
std::string QuoteArgument(const std::string& arg);

}  // namespace eac3to
