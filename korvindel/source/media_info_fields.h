// The rules that turn MediaInfo's texts into track fields. Each is a pure function of the texts
// MediaInfo gives, so they are tested with the texts it really prints.
#pragma once

#include <string>
#include <string_view>

#include "korvindel/source/source_info.h"

namespace korvindel::source {

// Leading decimal digits as a number, 0 when there are none (MediaInfo's numbers are plain
// digits; a missing value arrives as an empty text).
long long LeadingNumber(std::string_view text);
double LeadingReal(std::string_view text);

// `ID/String` "4113 (0x1011)" → 4113; "2" → 2.
int StreamIdFromText(std::string_view id_text);

enum class LanguagePiece { kThreeLetters, kLongerThanThree };
// A language list such as "en / en" or "English / English": the first piece of the wanted
// length, or empty when none fits; a text without "/" is taken whole.
std::string PickLanguagePiece(std::string_view text, LanguagePiece wanted);

// "6 channels" → "6 ch": the text cut before its first "a".
std::string ChannelsTextOf(std::string_view channels_string);

// "MA / Core" → "MA": cut before the first " / " when the text holds a "/".
std::string FormatProfileOf(std::string_view format_profile);

// "23.976" → "24000/1001"; anything not in the table → "".
std::string FrameRateRatioOf(std::string_view frame_rate);

// "p" or "i" from `ScanType/String`.
std::string ScanTypeOf(std::string_view scan_type_string);

// "01:54:33.123" → "01:54:33".
std::string DurationTextOf(std::string_view duration_string3);

// Milliseconds of "h:m:s" (fractions of a second dropped, missing pieces add nothing).
double ParseClockToMs(std::string_view clock);

struct AudioBitrates {
  int bitrate = 0;
  int hdBitrate = 0;
  int hasCore = 0;
};
// From the `BitRate` text and the already cut `formatProfile`.
AudioBitrates AudioBitratesOf(std::string_view bitrate_text, std::string_view format_profile);

// A subtitle title naming the track as forced ("forced", "forzado", any letter case).
bool TitleMarksForced(std::string_view title);

// The video row's duration and frame count: from the joined playlist's length, else from
// MediaInfo's values shortened to the chosen playlist's length when that is shorter.
struct VideoTiming {
  double durationMs = 0;
  double frameCount = 0;
};
VideoTiming VideoTimingOf(const SourceInfo& source, std::string_view frame_rate,
                          std::string_view duration_ms_text, std::string_view frame_count_text);

// The dependent view of a 3D title as video row 1, derived from row 0.
void AddDependentView(SourceInfo& source);

}  // namespace korvindel::source
